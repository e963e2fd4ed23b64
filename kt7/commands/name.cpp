// kt7 name PORT NAME binds a name to the port's identity; kt7 name @ID NAME
// names one record.
#include "kt7/command_record.h"

namespace kt7 {

namespace {

// "@" and ":" make record words (@NAME:last); the rest of a line is a name.
bool nameTaken(const std::string& name) {
    if (name.empty() || name[0] == '@' || name.find(':') != std::string::npos) {
        return false;
    }
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

bool nameWhat(RecordStore& store, const std::string& what, const std::string& name, std::string* named) {
    if (!isRecordReference(what)) {
        std::string identity = recordIdentityOf(what);
        *named = "port " + what + (identity != what ? " (" + identity + ")" : "");
        return nameIdentity(store, identity, name);
    }
    int64_t id = 0;
    *named = "record " + what;
    return resolveRecord(store, what, &id) && nameRecord(store, id, name);
}

int commandName(const Options& options, const Io& io) {
    const std::string& what = options.operands[0];
    const std::string& name = options.operands[1];
    if (!nameTaken(name)) {
        say(io,
            "\"%s\" cannot be a controller's name: give one without \"@\" at its start, \":\" or control characters",
            name.c_str());
        return exitUsage;
    }
    RecordStore store;
    if (!openRunRecord(options, io, store, RecordAccess::Append)) {
        return exitFileFailed;
    }
    std::string named;
    bool done = nameWhat(store, what, name, &named);
    if (done) {
        say(io, "%s is now %s", named.c_str(), name.c_str());
    } else {
        say(io, "%s", store.problem.c_str());
    }
    closeRecordStore(store);
    return done ? exitDone : exitFileFailed;
}

}  // namespace

extern const RunCommand runName = commandName;

}  // namespace kt7
