// Boot-ROM command files: whatever a file holds, the checker and the reader agree, never read past the
// bytes, and an accepted file gives exactly its dwords as the command, word 0 its length.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_args.h"
#include "kv/status.h"
#include "pellinor2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietStdout();
    const char* problem = rblCommandFileCheck(data, size);

    static char path[] = "/tmp/kvfuzz-pellinor2-file-XXXXXX";
    static int fd = mkstemp(path);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    RblCommand command;
    const int status = rblCommandFileRead(path, &command);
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
