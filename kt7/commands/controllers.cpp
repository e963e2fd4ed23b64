// kt7 controllers: the names given, with each one's last record.
#include "kt7/command_record.h"
#include "kt7/record_text.h"

namespace kt7 {

namespace {

// The result of listControllers picks both the output and the exit status, and on failure the
// words come from store.problem. A record with no controllers in it still ends in exitDone.
int commandControllers(const Options& options, const Io& io) {
    RecordStore store;
    if (!openRunRecord(options, io, store, RecordAccess::ReadOnly)) {
        return exitFileFailed;
    }
    std::vector<Controller> controllers;
    bool listed = listControllers(store, controllers);
    if (!listed) {
        say(io, "%s", store.problem.c_str());
    } else {
        print(io, options.json ? controllersJson(controllers) : controllersText(controllers));
    }
    // Both outcomes meet here, so a failed listing closes the store too.
    closeRecordStore(store);
    return listed ? exitDone : exitFileFailed;
}

}  // namespace

extern const RunCommand runControllers = commandControllers;

}  // namespace kt7
