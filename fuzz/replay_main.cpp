// Replays a libFuzzer corpus without libFuzzer: LLVMFuzzerInitialize (where a target has one) is called
// first, as libFuzzer calls it, then every file under the given paths is fed once to
// LLVMFuzzerTestOneInput, so the sanitizer build checks each seed and every crash found before.
// The replay runs in a child process, and the parent names the input the child died on: a failed
// check aborts, a sanitizer ends the process with its own exit, and a target may have sent its
// standard streams to /dev/null, so nothing in the dying process can be relied on to say it. The
// child's own lines go to a copy of its standard output taken before the first input, so they are seen
// whatever a target does with its streams. The child's standard output reaches ours through the
// parent, which prints the count of inputs: it has seen the last byte a target printed, so the count
// starts a line of its own also after a message that ends without a newline. The child writes its
// standard output unbuffered, so that a message is never left in a buffer when a crash ends it; and
// where our standard output and standard error are one file (a terminal, 2>&1), its standard error goes
// through the same pipe, so that what it printed comes out in the order written (two pipes read in
// turn cannot keep that order), and the parent's own line about a crash starts a line of its own too.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr size_t NameSize = 4096;
// Shared with the parent.
struct Progress {
    char current[NameSize];   // the input under way, empty between inputs
    bool initializing;        // the target's LLVMFuzzerInitialize is under way
    bool finished;            // every input has been fed; files holds their count
    int files;
};
Progress* progress = nullptr;
int out = -1;   // the child's standard output as it was before any input ran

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
    std::snprintf(progress->current, NameSize, "%s", path.c_str());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    progress->current[0] = '\0';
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
        progress->initializing = true;
        LLVMFuzzerInitialize(&argc, &argv);
        progress->initializing = false;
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
    progress->files = files;
    progress->finished = true;
    return (files == 0 || failures != 0) ? 1 : 0;
}

// Copies what the child writes to the pipe (its standard output, and its standard error where they are
// one file) to our standard output until the child's end closes the pipe, and returns whether what came
// last ended a line (also when nothing came). Once our standard output
// fails, the rest is still read, so that the child never waits on a full pipe.
bool relay(int from)
{
    char buffer[4096];
    char last = '\n';
    bool writable = true;
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        last = buffer[n - 1];
        for (ssize_t done = 0; writable && done < n;) {
            const ssize_t written = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(n - done));
            if (written > 0) {
                done += written;
            } else if (written < 0 && errno != EINTR) {
                writable = false;
            }
        }
    }
    return last == '\n';
}

// Whether our standard output and standard error are one file (also a terminal or a pipe both lead to).
bool oneFile()
{
    struct stat output = {};
    struct stat error = {};
    return fstat(STDOUT_FILENO, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 && output.st_dev == error.st_dev &&
           output.st_ino == error.st_ino;
}

}  // namespace

int main(int argc, char** argv)
{
    void* shared = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    progress = new (shared) Progress{};
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return 1;
    }
    const bool together = oneFile();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        if (dup2(pipeFds[1], STDOUT_FILENO) < 0 || (together && dup2(pipeFds[1], STDERR_FILENO) < 0)) {
            std::perror("dup2");
            return 1;
        }
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Each write goes out as it is made: what was printed before a crash, a line or not, reaches the
        // parent, and standard output keeps its place among the writes to standard error.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        return replay(argc, argv);   // an ordinary exit: the leak check and the targets' clean-up run
    }
    close(pipeFds[1]);
    bool lineEnded = relay(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 1;
        }
    }
    if (progress->finished) {
        dprintf(STDOUT_FILENO, "%sreplayed %d inputs\n", lineEnded ? "" : "\n", progress->files);
        lineEnded = true;
    }
    // Standard error had the relayed bytes only where it is standard output's file.
    const char* lineBreak = together && !lineEnded ? "\n" : "";
    const bool died = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
    if (died && progress->initializing) {
        std::fprintf(stderr, "%sreplay failed in LLVMFuzzerInitialize\n", lineBreak);
    } else if (died && progress->current[0] != '\0') {
        progress->current[NameSize - 1] = '\0';
        std::fprintf(stderr, "%sreplay failed on input %s\n", lineBreak, progress->current);
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
