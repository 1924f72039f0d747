// The trace: one line per bus access and per decoded event, appended to the file named by
// KVSIM_TRACE while the model is loaded.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "kvsim/model.h"
#include "model_internal.h"

namespace kvsim {

static FILE* traceFile = nullptr;
static std::string tracePath;

// A cut trace stays cut for the process, but the model's statics do not outlive it: the stand-in
// plug-ins carry the model, and a process that unloads one and loads another loads the model again.
// So the cut is noted in the process's own environment, which no unload touches, as "PID:FILE": a
// child inherits the variable but not the pid, and its trace is its own.
static const char* const cutVariable = "KVSIM_TRACE_CUT";

static std::string cutMark(const std::string& path)
{
    return std::to_string(getpid()) + ":" + path;
}

bool openTrace(const char* path)
{
    closeTrace();
    tracePath = path;
    const char* cut = std::getenv(cutVariable);
    if (cut != nullptr && cut == cutMark(tracePath)) {
        return true;   // said once already; nothing more is written
    }
    traceFile = std::fopen(path, "ae");   // append, close-on-exec
    return traceFile != nullptr;
}

void closeTrace()
{
    if (traceFile != nullptr) {
        std::fclose(traceFile);
        traceFile = nullptr;
    }
}

void writeTraceLine(std::string line)
{
    if (traceFile == nullptr) {
        return;
    }
    // One write per line: with O_APPEND, lines of processes sharing the file never mix.
    line.push_back('\n');
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), traceFile) == line.size() && std::fflush(traceFile) == 0) {
        return;
    }
    // A trace with a hole (a full disk, a file size limit) could pass a check it should fail: say so,
    // and write nothing more, so that the trace is cut at one place and never holds a later line.
    std::fprintf(stderr, "kvsim: cannot write trace file %s: %s\n", tracePath.c_str(),
                 errno != 0 ? std::strerror(errno) : "short write");
    std::fclose(traceFile);
    traceFile = nullptr;
    // A tool sets no variable of its own, so this is its first setenv: glibc copies the environment's
    // array and leaves the old one whole for a getenv running meanwhile in another thread.
    setenv(cutVariable, cutMark(tracePath).c_str(), 1);
}

// Formats prefix followed by the printf-style text.
__attribute__((format(printf, 2, 0))) static std::string formatLine(const char* prefix, const char* format, va_list args)
{
    std::string line(prefix);
    char buffer[256];
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0) {
        return line;
    }
    if (static_cast<size_t>(length) < sizeof buffer) {
        line.append(buffer, static_cast<size_t>(length));
    } else {
        std::string longer(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, args);
        longer.resize(static_cast<size_t>(length));
        line += longer;
    }
    return line;
}

void Chip::trace(const char* format, ...)
{
    if (traceFile == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string line = formatLine("", format, args);
    va_end(args);
    writeTraceLine(std::move(line));
}

void Chip::event(const char* unit, const char* format, ...)
{
    if (traceFile == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string line = formatLine((std::string("ev ") + unit + " ").c_str(), format, args);
    va_end(args);
    writeTraceLine(std::move(line));
}

void Chip::violation(const char* unit, const char* format, ...)
{
    if (traceFile == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string line = formatLine((std::string("VIOLATION ") + unit + " ").c_str(), format, args);
    va_end(args);
    writeTraceLine(std::move(line));
}

}  // namespace kvsim
