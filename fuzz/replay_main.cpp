// Replays a libFuzzer corpus without libFuzzer: LLVMFuzzerInitialize (where a target has one) is called
// first, as libFuzzer calls it, then every file under the given paths is fed once to
// LLVMFuzzerTestOneInput, so the sanitizer build checks each seed and every crash found before.
// The replay runs in a child process, and the parent names the input the child died on: a failed
// check aborts, a sanitizer ends the process with its own exit, and a target may have sent its
// standard streams to /dev/null, so nothing in the dying process can be relied on to say it. The
// replayer's own lines go to a copy of standard output taken before the first input, so they are seen
// whatever a target does with its streams.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr size_t NameSize = 4096;
// Shared with the parent: the input under way, empty between inputs, and whether the target's
// LLVMFuzzerInitialize is under way.
char* current = nullptr;
bool* initializing = nullptr;
int out = -1;   // standard output as it was before any input ran

int runFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        dprintf(out, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A heap copy of exactly the file's size, so that a read past the end is caught.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    std::snprintf(current, NameSize, "%s", path.c_str());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    current[0] = '\0';
    return 0;
}

int replay(int argc, char** argv)
{
    out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out < 0) {
        std::perror("dup");
        return 1;
    }
    if (LLVMFuzzerInitialize != nullptr) {
        *initializing = true;
        LLVMFuzzerInitialize(&argc, &argv);
        *initializing = false;
    }
    int files = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        if (std::filesystem::is_directory(root)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
                if (entry.is_regular_file()) {
                    failures += runFile(entry.path());
                    ++files;
                }
            }
        } else {
            failures += runFile(root);
            ++files;
        }
    }
    std::fflush(stdout);   // what a target printed to standard output comes first
    dprintf(out, "replayed %d inputs\n", files);
    return (files == 0 || failures != 0) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    void* shared = mmap(nullptr, NameSize + 1, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    current = static_cast<char*>(shared);
    current[0] = '\0';
    initializing = reinterpret_cast<bool*>(current + NameSize);
    *initializing = false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        return replay(argc, argv);   // an ordinary exit: the leak check and the targets' clean-up run
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 1;
        }
    }
    const bool died = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    if (died && *initializing) {
        std::fprintf(stderr, "replay failed in LLVMFuzzerInitialize\n");
    } else if (died && current[0] != '\0') {
        current[NameSize - 1] = '\0';
        std::fprintf(stderr, "replay failed on input %s\n", current);
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
