// Boot-ROM command files: whatever a file holds, the checker and the reader agree, never read past the
// bytes, and an accepted file gives exactly its dwords as the command, word 0 its length.
#include <cstdio>
#include <cstdlib>

#include "fuzz_args.h"
#include "fuzz_memfile.h"
#include "kv/status.h"
#include "pellinor2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    const char* problem = rblCommandFileCheck(data, size);

    static FuzzMemFile file("kvfuzz-pellinor2-file");
    file.write(data, size);
    RblCommand command;
    const int status = rblCommandFileRead(file.path(), &command);
    if ((problem == nullptr) != (status == StatusOk) || (status != StatusOk && status != StatusBadArgument)) {
        std::abort();
    }
    if (status == StatusOk) {
        if (command.words.size() * 4 != size || command.words[0] != command.words.size()) {
            std::abort();
        }
        for (size_t i = 0; i < command.words.size(); ++i) {
            const uint32_t w = command.words[i];
            const uint8_t* b = data + 4 * i;
            if (b[0] != uint8_t(w) || b[1] != uint8_t(w >> 8) || b[2] != uint8_t(w >> 16) || b[3] != uint8_t(w >> 24)) {
                std::abort();
            }
        }
    }
    return 0;
}
