/*
 * Directs the JSON either to standard output or to a temporary file beside the target, which
 * replaces the target only when the output is committed. outputOpen sets the target, stream and
 * temporary name that outputCommit and outputDiscard use afterwards. For standard output,
 * committing only flushes and checks for errors.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

bool outputOpen(const char* target, OutputFile* out)
{
    out->target = target;
    out->temporary.clear();
    out->stream = stdout;
    if (target == nullptr) {
        return true;
    }
    // mkstemp fills in the six Xs, so "eye.json" becomes a unique "eye.json.<six chars>" in the
    // same directory, which keeps the later rename within one filesystem.
    std::string name = std::string(target) + ".XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        out->stream = nullptr;
        return false;
    }
    // The file gets the mode a plain creation would have given it.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out->stream = fdopen(fd, "w");
    if (out->stream == nullptr) {
        close(fd);
        unlink(name.c_str());
        return false;
    }
    out->temporary = name;
    return true;
}

bool outputCommit(OutputFile* out)
{
    if (out->target == nullptr) {
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    }
    bool ok = std::ferror(out->stream) == 0;
    // fclose comes first in the expression, so the stream is closed even when an earlier write
    // error was already found.
    ok = std::fclose(out->stream) == 0 && ok;
    out->stream = nullptr;
    ok = ok && std::rename(out->temporary.c_str(), out->target) == 0;
    if (!ok) {
        unlink(out->temporary.c_str());
    }
    return ok;
}

void outputDiscard(OutputFile* out)
{
    // Standard output is never closed. Clearing the stream makes a second discard, or a discard
    // after a commit, do nothing.
    if (out->target != nullptr && out->stream != nullptr) {
        std::fclose(out->stream);
        out->stream = nullptr;
        unlink(out->temporary.c_str());
    }
}

const char* outputName(const OutputFile& out) { return out.target != nullptr ? out.target : "stdout"; }
