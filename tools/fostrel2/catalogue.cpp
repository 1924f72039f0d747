// The message catalogue: libyaml's events turned into entries by a small state machine.
#include <unistd.h>
#include <yaml.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fwlog.h"
#include "kv/status.h"

namespace {

// Where the loader is in the expected nesting: a top mapping whose keys hold sequences of entry
// mappings. Done and Failed end the run.
enum LoaderState {
    Outside = 0,
    TopKey = 1,
    ListExpected = 2,
    InList = 3,
    EntryKey = 4,
    Value = 5,
    ValueSequence = 6,
    Done = 7,
    Failed = 8,
};

// Parser state carried across events: the list being filled, the pending key and the entry under
// construction.
struct FwLogCatalogueLoader {
    // Chosen by the last top-level key; selects which list a finished entry joins.
    int selector = 1;   // 1 short, 2 long
    int state = Outside;
    std::string key;
    // Reset at each entry mapping's start and moved into the list at its end.
    FwLogMsgInfo entry{};
    FwLogCatalogue* catalogue = nullptr;
};

// libyaml marks count from zero; messages show them from one.
unsigned lineOf(const yaml_event_t& event) { return static_cast<unsigned>(event.start_mark.line + 1); }
unsigned columnOf(const yaml_event_t& event) { return static_cast<unsigned>(event.start_mark.column + 1); }

const char* scalarOf(const yaml_event_t& event) { return reinterpret_cast<const char*>(event.data.scalar.value); }

void copyCut(char* field, size_t capacity, const char* value)
{
    // Longer values are cut to capacity - 1 bytes, and the last byte is always set to the
    // terminator.
    std::strncpy(field, value, capacity - 1);
    field[capacity - 1] = '\0';
}

// A repeated name or fmt key overwrites the earlier value, while each args scalar appends one more
// type code. An unknown key only warns.
bool fwLogMsgInfoSetField(FwLogMsgInfo* entry, const std::string& key, const yaml_event_t& event)
{
    const char* value = scalarOf(event);
    if (key == "name") {
        copyCut(entry->name, sizeof entry->name, value);
    } else if (key == "fmt") {
        copyCut(entry->fmt, sizeof entry->fmt, value);
    } else if (key == "args") {
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-zero octal. For an empty value strtol is
        // skipped, and the check below short-circuits before end is read.
        const long code = value[0] != '\0' ? std::strtol(value, &end, 0) : 0;
        if (value[0] == '\0' || *end != '\0') {
            std::printf("Error: Failed to parse argument type - '%s' at %u,%u\n", value, lineOf(event), columnOf(event));
            return false;
        }
        entry->args.push_back(code);
    } else {
        std::printf("Warning: Ignoring unknown msg_info field - '%s'\n", key.c_str());
    }
    return true;
}

// Prints the libyaml event type number, then stops the run by moving to Failed.
int fail(FwLogCatalogueLoader* loader, const yaml_event_t& event)
{
    std::printf("Error: Wrong yaml format at %u,%u (event %d)\n", lineOf(event), columnOf(event),
                static_cast<int>(event.type));
    loader->state = Failed;
    return 0;
}

// Returns 1 to continue and 0 to stop. An event not accepted by the current state reaches fail,
// while Done or Failed return 0 without a message.
int fwLogCatalogueOnEvent(FwLogCatalogueLoader* loader, const yaml_event_t& event)
{
    const yaml_event_type_t type = event.type;
    switch (loader->state) {
    case Outside:
        // Several documents may follow one another; each top mapping is read the same way.
        if (type == YAML_STREAM_START_EVENT || type == YAML_DOCUMENT_START_EVENT || type == YAML_DOCUMENT_END_EVENT) {
            return 1;
        }
        if (type == YAML_STREAM_END_EVENT) {
            loader->state = Done;
            return 1;
        }
        if (type == YAML_MAPPING_START_EVENT) {
            loader->state = TopKey;
            return 1;
        }
        break;
    case TopKey:
        // Any other top-level key, or a non-scalar key, fails the load. Repeating a key appends to
        // the same list.
        if (type == YAML_SCALAR_EVENT && std::strcmp(scalarOf(event), "short_msg_info") == 0) {
            loader->selector = 1;
            loader->state = ListExpected;
            return 1;
        }
        if (type == YAML_SCALAR_EVENT && std::strcmp(scalarOf(event), "long_msg_info") == 0) {
            loader->selector = 2;
            loader->state = ListExpected;
            return 1;
        }
        if (type == YAML_MAPPING_END_EVENT) {
            loader->state = Outside;
            return 1;
        }
        break;
    case ListExpected:
        if (type == YAML_SEQUENCE_START_EVENT) {
            loader->state = InList;
            return 1;
        }
        break;
    case InList:
        if (type == YAML_SEQUENCE_END_EVENT) {
            loader->state = TopKey;
            return 1;
        }
        // A fresh entry per mapping, so fields never leak from the previous entry.
        if (type == YAML_MAPPING_START_EVENT) {
            loader->entry = FwLogMsgInfo{};
            loader->state = EntryKey;
            return 1;
        }
        break;
    case EntryKey:
        if (type == YAML_SCALAR_EVENT) {
            loader->key = scalarOf(event);
            loader->state = Value;
            return 1;
        }
        if (type == YAML_MAPPING_END_EVENT) {
            // The format reaches printf: an entry whose conversions do not fit its arguments fails
            // the whole load (dropping it alone would shift every later message index).
            if (!fwLogFormatFits(loader->entry.fmt, loader->entry.args)) {
                std::printf("Error: Failed to parse message format - '%s' at %u,%u\n", loader->entry.fmt,
                            lineOf(event), columnOf(event));
                loader->state = Failed;
                return 0;
            }
            // The position in this list is the index a record's ID selects, so order must match
            // the file.
            FwLogMsgList& list = loader->selector == 1 ? loader->catalogue->shortList : loader->catalogue->longList;
            list.push_back(std::move(loader->entry));
            loader->state = InList;
            return 1;
        }
        break;
    case Value:
        // A single scalar value is stored and the key is cleared.
        if (type == YAML_SCALAR_EVENT) {
            const bool ok = fwLogMsgInfoSetField(&loader->entry, loader->key, event);
            loader->key.clear();
            loader->state = ok ? EntryKey : Failed;
            return ok ? 1 : 0;
        }
        // A sequence value, such as args: [0, 2], sends each scalar through the same key,
        // appending 0 and then 2.
        if (type == YAML_SEQUENCE_START_EVENT) {
            loader->state = ValueSequence;
            return 1;
        }
        break;
    // A nested mapping or sequence here is not accepted and fails the load.
    case ValueSequence:
        if (type == YAML_SCALAR_EVENT) {
            if (!fwLogMsgInfoSetField(&loader->entry, loader->key, event)) {
                loader->state = Failed;
                return 0;
            }
            return 1;
        }
        if (type == YAML_SEQUENCE_END_EVENT) {
            loader->key.clear();
            loader->state = EntryKey;
            return 1;
        }
        break;
    default:
        return 0;
    }
    return fail(loader, event);
}

// Feeds the parser's events to the machine until the stream ends, the machine fails or libyaml
// reports an error (which fails the load: a partial catalogue would decode later messages wrongly).
int runParser(yaml_parser_t* parser, FwLogCatalogue* catalogue)
{
    // A fresh loader per run starts in Outside with the short list selected.
    FwLogCatalogueLoader loader;
    loader.catalogue = catalogue;
    int status = StatusOk;
    while (loader.state != Done && loader.state != Failed) {
        yaml_event_t event;
        // On a syntax error no event was produced, so the loop breaks without deleting one.
        if (!yaml_parser_parse(parser, &event)) {
            std::printf("Error: Wrong yaml syntax at %u,%u: %s\n", static_cast<unsigned>(parser->problem_mark.line + 1),
                        static_cast<unsigned>(parser->problem_mark.column + 1),
                        parser->problem != nullptr ? parser->problem : "unknown error");
            status = StatusBadArgument;
            break;
        }
        // The failed event is still deleted; the loop then ends because the state is Failed.
        if (!fwLogCatalogueOnEvent(&loader, event)) {
            status = StatusBadArgument;
        }
        yaml_event_delete(&event);
    }
    // The parser is released here for both callers, so neither may use it afterwards.
    yaml_parser_delete(parser);
    return status;
}

// The default name is looked up in the program's folder; any other path is taken as it is.
std::string resolvePath(const char* path)
{
    // Only a path equal to the default name is relocated.
    if (std::strcmp(path, FwLogDefaultCatalogue) != 0) {
        return path;
    }
    char exe[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept for the terminator added below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // If the program's path can't be read, the bare name is opened relative to the working
    // directory.
    if (n <= 0) {
        return path;
    }
    exe[n] = '\0';
    std::string dir(exe);
    const size_t slash = dir.rfind('/');
    // An executable path of /a/b/tool gives /a/b/ followed by the catalogue name.
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/" + path;
}

}  // namespace

int fwLogCatalogueLoad(const char* path, FwLogCatalogue* catalogue)
{
    const std::string name = resolvePath(path);
    FILE* file = std::fopen(name.c_str(), "r");
    if (file == nullptr) {
        std::printf("Error: Unable to open file '%s' for log parsing\n", name.c_str());
        return StatusFileOpen;
    }
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_file(&parser, file);
    const int status = runParser(&parser, catalogue);
    // Closed after runParser has already deleted the parser reading from it.
    std::fclose(file);
    return status;
}

int fwLogCatalogueLoadBytes(const uint8_t* data, size_t size, FwLogCatalogue* catalogue)
{
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    // The bytes are parsed in place and must stay valid for the whole call.
    yaml_parser_set_input_string(&parser, data, size);
    return runParser(&parser, catalogue);
}

const FwLogMsgInfo* fwLogCatalogueFind(const FwLogMsgList& list, uint32_t index)
{
    // An index past the end yields null, which the decoder reports as a missing message.
    return index < list.size() ? &list[index] : nullptr;
}

// Swapping with an empty list releases its storage, not just its elements.
void fwLogCatalogueListFree(FwLogMsgList* list) { FwLogMsgList().swap(*list); }
