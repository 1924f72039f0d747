// clxmake: makes the .clx test images and their key from a fixed seed (the usage text below says how).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clx_maker.h"

namespace {

// Replaces *out with the file's raw bytes. It is false only when the file cannot be opened, so an
// empty file gives true and an empty vector.
bool readFile(const char* path, std::vector<uint8_t>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Creates or truncates the file. The result is the stream's state after the flush, so a failed
// open, write or flush all give false.
bool writeFile(const char* path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out.flush());
}

// Goes to stderr with status 2 on a bad command line, and to stdout with status 0 for -h or
// --help.
const char* const UsageText =
    "Usage: clxmake key KEY.der\n"
    "       clxmake image [OPTIONS] OUT.clx\n"
    "       clxmake seal [--key KEY.der] IMAGE.clx\n"
    "\n"
    "Makes .clx test images and their signing key; the same options give the same bytes on every run.\n"
    "\n"
    "  key KEY.der          Write the fixed-seed 3072-bit RSA signing key (DER).\n"
    "  image OUT.clx        Write a signed image with both headers. OPTIONS:\n"
    "    --size N               Image length (default 0x200000).\n"
    "    --no-header1           Header 1 absent (all zero).\n"
    "    --relaxed              Relaxed signing: the flag set, the descriptor signed from its byte 0x100 on.\n"
    "    --custom-length N      Custom block length (default 288; 0: no custom block).\n"
    "    --demotion             A demotion block, signed by the same key.\n"
    "    --agent                An update agent for the controller model (its MAC firmware begins with\n"
    "                           \"UPDAGENT\"), to boot with quorlin2.\n"
    "    --key KEY.der          Sign with this key instead of the fixed-seed one.\n"
    "    --modulus FILE --signature FILE\n"
    "                           Store these 384 bytes each instead of the key's modulus and a signature.\n"
    "    --mask FILE            Also write the eFuse .mask file whose dwords 184-191 hold the key's hash.\n"
    "  seal IMAGE.clx       After an edit, make the image whole again in place: for each present header\n"
    "                       the payload hashes, the signature (--key: with this key), the descriptor and\n"
    "                       NCB hashes. The image must hold both headers.\n"
    "\n"
    "N is a C number: decimal, 0x hexadecimal or 0 octal. Status: 0 done, 1 failed, 2 bad command line.\n";

int usage()
{
    std::fputs(UsageText, stderr);
    return 2;
}

// Options start at argv[2], after the program name and "image". A valued option takes the next
// word only when there is one. Otherwise it starts with '-' and lands in the usage branch. The
// first word without a dash is OUT, and a second such word is a usage error.
int makeImage(int argc, char** argv)
{
    ClxMakerOptions options;
    const char* mask = nullptr;
    const char* out = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--no-header1") {
            options.header1 = false;
        } else if (a == "--relaxed") {
            options.relaxedSigning = true;
        } else if (a == "--demotion") {
            options.demotion = true;
        } else if (a == "--agent") {
            options.agent = true;
        } else if (a == "--size" && hasValue) {
            // Base 0 gives the C number forms the usage text promises, so "0x200000" and "2097152"
            // give the same size. Text that is not a number gives 0, and this code reports no
            // error for it.
            options.size = std::strtoul(argv[++i], nullptr, 0);
        } else if (a == "--custom-length" && hasValue) {
            options.customBlockLength = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        } else if ((a == "--key" || a == "--modulus" || a == "--signature") && hasValue) {
            // Picks the option vector the file fills. The bytes are stored as read, and nothing
            // here checks their length.
            std::vector<uint8_t>& into = a == "--key" ? options.key : a == "--modulus" ? options.modulus : options.signature;
            if (!readFile(argv[++i], &into)) {
                std::fprintf(stderr, "clxmake: cannot read %s\n", argv[i]);
                return 1;
            }
        } else if (a == "--mask" && hasValue) {
            mask = argv[++i];
        } else if (out == nullptr && a[0] != '-') {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (out == nullptr) {
        return usage();
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!clxMakerImage(options, &image, &error)) {
        std::fprintf(stderr, "clxmake: %s\n", error.c_str());
        return 1;
    }
    // The image is written before the mask, so a mask failure still leaves OUT written. The mask
    // is computed from the built bytes, so it covers whatever modulus the header holds, including
    // one from --modulus.
    if (!writeFile(out, image.data(), image.size())) {
        std::fprintf(stderr, "clxmake: cannot write %s\n", out);
        return 1;
    }
    if (mask != nullptr) {
        const std::string text = clxMakerMask(image);
        if (!writeFile(mask, text.data(), text.size())) {
            std::fprintf(stderr, "clxmake: cannot write %s\n", mask);
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Checks in a fixed order: help, key, seal, image, then usage. Each form needs its exact word
// count, for example "key" only with argc 3.
int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "key") == 0) {
        const std::vector<uint8_t> key = clxMakerKey();
        // An empty key is how clxMakerKey reports failure, and it shares the message with a failed
        // write.
        if (key.empty() || !writeFile(argv[2], key.data(), key.size())) {
            std::fprintf(stderr, "clxmake: no key made\n");
            return 1;
        }
        return 0;
    }
    // Only "seal --key KEY.der IMAGE.clx" has five words. In both seal forms the image path is
    // argv[argc - 1]: argv[2] in the plain form, argv[4] with --key.
    const bool sealWithKey = argc == 5 && std::strcmp(argv[2], "--key") == 0;
    if ((argc == 3 || sealWithKey) && std::strcmp(argv[1], "seal") == 0) {
        // Without --key this stays empty and is passed to clxMakerSeal as it is.
        std::vector<uint8_t> key;
        std::vector<uint8_t> image;
        // Short-circuit order: read the key, read the image, seal, then write back in place. The
        // file is rewritten only after a successful seal, so a failed seal leaves it untouched.
        if ((sealWithKey && !readFile(argv[3], &key)) || !readFile(argv[argc - 1], &image) ||
            !clxMakerSeal(&image, key) || !writeFile(argv[argc - 1], image.data(), image.size())) {
            std::fprintf(stderr, "clxmake: cannot seal %s\n", argv[argc - 1]);
            return 1;
        }
        return 0;
    }
    // makeImage still rejects a command line that has no OUT.
    if (argc >= 3 && std::strcmp(argv[1], "image") == 0) {
        return makeImage(argc, argv);
    }
    return usage();
}
