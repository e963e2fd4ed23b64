"""The bench page's transfers in the service record, on kt7 serve, kt7-sim and a
real SQLite file: python3 record_test.py CASE."""
import hashlib
import json
import os
import pwd
import sqlite3
import subprocess
import sys
import threading

from bench_harness import (KT7, Serve, Sim, WorkFolder, column, parameter_file, parameter_values, run_case,
                           write_request)

CHANGED = {2: 150, 7: 85, 13: 9}


def customer_file(state):
    values = column(state, "controller")
    for address, value in CHANGED.items():
        values[address] = value
    return parameter_file(values, [row["name"] for row in state["slots"]])


def load(serve, content, name="customer.txt"):
    return serve.request("POST", "/api/file", content, {"Content-Type": "application/octet-stream",
                                                          "X-KT7-File-Name": name})


def write(serve, note):
    """A write of the slots the table shows as differing, with the Write dialog's note."""
    state = serve.state()
    return serve.post("/api/write", dict(write_request(state), note=note), version=state["version"])


def record(serve, number):
    reply = serve.request("GET", "/api/records/%d" % number)
    assert reply.status == 200, reply.body
    return reply.json()["record"]


def sent(entry):
    return [(slot["address"], slot["before"], slot["sent"], slot["confirmed"]) for slot in entry["sent"]]


def recorded_values(entry):
    return [slot["value"] for slot in entry["values"]]


def integrity(path):
    with sqlite3.connect(path) as database:
        return database.execute("PRAGMA integrity_check").fetchone()[0]


def check_write_and_put_back(checks, serve, sim, delivery, customer):
    entries = [record(serve, number) for number in (1, 2, 3, 4)]
    checks.equal("each transfer is one record, a put back a restore",
                 [(e["operation"], e["exit_code"], e["by"]) for e in entries],
                 [("read", 0, "anna"), ("write", 0, "anna"), ("verify", 0, "anna"), ("restore", 0, "anna")])
    read, write, verify, restore = entries
    checks.equal("the read keeps the 64 values read", recorded_values(read), delivery)
    checks.equal("the write keeps the Write dialog's note", write["note"], "new motor")
    checks.equal("and each slot sent, before and after", sent(write),
                 [(a, delivery[a], v, True) for a, v in sorted(CHANGED.items())])
    checks.equal("and the values before it", [s["value"] for s in write["before"]], delivery)
    checks.check("and its backup, which stands", write["backup"] and os.path.exists(write["backup"]), write["backup"])
    checks.equal("and the file it came from, by name and hash", (write["source"], write["source_hash"]),
                 ("customer.txt", hashlib.sha256(customer).hexdigest()))
    checks.equal("the verify keeps the values it read", recorded_values(verify)[:49],
                 parameter_values(customer)[:49])
    checks.equal("the put back is a restore of the record", (restore["restore_of"], restore["source"]), (1, "@1"))
    checks.equal("it sends back exactly the slots that differ", sent(restore),
                 [(a, v, delivery[a], True) for a, v in sorted(CHANGED.items())])
    checks.equal("and the wire carries exactly those, twice over the visit", sim.writes(),
                 sorted(CHANGED.items()) + [(a, delivery[a]) for a in sorted(CHANGED)])


def check_panel_requests(checks, serve, delivery):
    listing = serve.request("GET", "/api/records").json()
    checks.equal("the panel lists the bench controller's records, oldest first",
                 [(e["id"], e["operation"], e["slots_changed"], e["hasValues"]) for e in listing["records"]],
                 [(1, "read", 0, True), (2, "write", 3, True), (3, "verify", 0, True), (4, "restore", 3, True)])
    story = serve.request("GET", "/api/slot-story/7").json()["story"]
    checks.equal("a slot's story: its value in each record, and who changed it",
                 [(e["record"], e["value"], e["changed"], e["before"], e["note"]) for e in story],
                 [(1, delivery[7], False, None, ""), (2, 85, True, delivery[7], "new motor"),
                  (3, 85, False, None, ""), (4, delivery[7], True, 85, "back to the delivery values")])
    download = serve.request("GET", "/api/records/1/parameter-file")
    checks.equal("a record downloads as a parameter file of its values", parameter_values(download.body), delivery)
    for form, mark in (("text", b"new motor"), ("html", b"</html>")):
        report = serve.request("GET", "/api/visit-report?from=1&to=3&lang=en&form=" + form)
        checks.check("the visit's report as " + form, report.status == 200 and mark in report.body and
                     b"anna" in report.body and "attachment" in report.headers.get("Content-Disposition", ""),
                     report.body[:300])
    refusals = [serve.request("GET", "/api/records/99").status, serve.post("/api/records/99/load").status,
                serve.request("GET", "/api/visit-report?from=1&lang=en&form=text").status,
                serve.request("GET", "/api/slot-story/64").status]
    checks.equal("no such record, visit or slot: refused", refusals, [404, 404, 400, 404])
    for note in (7, "x" * 501):
        refused = serve.post("/api/write", {"includeClock": False, "slots": [], "note": note})
        checks.check("a note that is no text, or too long, refuses the write", refused.status == 400 and
                     "note must be a text of at most 500 bytes" in refused.json()["error"], refused.body)


def case_transfers(checks, work):
    """Read, write of a file, verify and a put back: four records with who, why, what was sent."""
    path = work.file("service.sqlite")
    sim = Sim(work)
    serve = Serve(work, sim.link, "--record", path, "--by", "anna")
    try:
        checks.equal("the read is record 1", serve.post("/api/read").json().get("record"), 1)
        delivery = column(serve.state(), "controller")
        customer = customer_file(serve.state())
        load(serve, customer)
        outcome = write(serve, "new motor").json()
        checks.check("the write is record 2", outcome["ok"] and outcome.get("record") == 2, outcome)
        serve.post("/api/verify")
        loaded = serve.post("/api/records/1/load")
        checks.equal("a record loads into the buffer, named by it", (loaded.status, serve.state()["fileName"]),
                     (200, "@1"))
        outcome = write(serve, "back to the delivery values").json()
        checks.check("the put back writes", outcome["ok"] and outcome.get("record") == 4, outcome)
        check_write_and_put_back(checks, serve, sim, delivery, customer)
        check_panel_requests(checks, serve, delivery)
        named = subprocess.run([KT7, "name", sim.link, "east dome", "--record", path], capture_output=True)
        listing = serve.request("GET", "/api/records").json()
        checks.equal("once the port's controller is named, the panel lists its records by the name",
                     (named.returncode, listing["controller"], [e["controller"] for e in listing["records"]]),
                     (0, "east dome", ["east dome"] * 4))
        serve.request("PUT", "/api/buffer/3", '{"value": 77}')
        outcome = serve.post("/api/verify").json()
        entry = record(serve, outcome["record"])
        checks.equal("a verify that finds a difference is kept as kt7's: exit 1, under the name",
                     (entry["exit_code"], entry["outcome"], entry["controller"]), (1, outcome["message"], "east dome"))
        checks.equal("the file is sound", integrity(path), "ok")
    finally:
        serve.stop()
        sim.stop()


def case_silent_record(checks, work):  # 180 s
    """A read that stopped at a silent slot is kept as it went, and is no buffer."""
    sim = Sim(work, "--silent-at", "12")
    serve = Serve(work, sim.link)
    try:
        outcome = serve.post("/api/read").json()
        entry = record(serve, 1)
        checks.equal("the failed read is recorded with kt7's exit status, its words and the login name",
                     (entry["exit_code"], entry["outcome"], entry["by"]),
                     (4, outcome["message"], pwd.getpwuid(os.getuid()).pw_name))
        checks.equal("slot 12 and those after it as none", recorded_values(entry)[11:14], [entry["values"][11]["value"],
                                                                                         None, None])
        refused = serve.post("/api/records/1/load")
        checks.check("loading it is refused with the slot", refused.status == 404 and
                     "lacks slot 12" in refused.json()["error"], refused.body)
        checks.equal("and the buffer stays empty", serve.state()["slots"][0]["buffer"], None)
    finally:
        serve.stop()
        sim.stop()


def lock_record(path):
    holder = sqlite3.connect(path, isolation_level=None, check_same_thread=False)
    holder.execute("PRAGMA journal_mode=WAL")
    holder.execute("BEGIN EXCLUSIVE")
    return holder


def damage_record(path):
    with open(path, "wb") as damaged:
        damaged.write(b"these are no service records\n" * 200)


# How a record cannot be kept, the words the transfer then ends with (None:
# it says nothing, the record being off), and the serve options.
TROUBLE = [
    ("locked", lock_record, "{} is locked by another program", []),
    ("damaged", damage_record, "{} is damaged or no service record (left as it is)", []),
    ("turned off", None, None, ["--no-record"]),
]


def transfers_without_record(checks, work, name, words, options, path):
    """A read and a write of a file: as without a record, but for the words."""
    sim = Sim(work)
    serve = Serve(work, sim.link, "--record", path, *options)
    try:
        read = serve.post("/api/read").json()
        delivery = column(serve.state(), "controller")
        load(serve, customer_file(serve.state()))
        write = serve.write().json()
        for outcome, plain in ((read, "all 64 slots read into the buffer"), (write, "3 slots written; ")):
            expected = "; this transfer was not recorded: " + words.format(path) if words else ""
            checks.check(name + ": the " + outcome["operation"] + " ends as without a record, and says so",
                         outcome["ok"] and outcome["message"].startswith(plain) and
                         outcome["message"].endswith(expected) and "record" not in outcome, outcome)
        checks.equal(name + ": the wire carries the write", sim.writes(), sorted(CHANGED.items()))
        checks.check(name + ": the backup stands", os.path.exists(write["backup"]))
        checks.equal(name + ": the table shows the controller written",
                     column(serve.state(), "controller")[:49], [CHANGED.get(a, v) for a, v in enumerate(delivery)][:49])
        said = serve.error_text()
        checks.equal(name + ": standard error says it for each transfer", said.count("not recorded"), 2 if words else 0)
    finally:
        serve.stop()
        sim.stop()


def file_bytes(path):
    return open(path, "rb").read() if os.path.exists(path) else None


def case_not_recorded(checks, work):  # 400 s
    """A locked, a damaged and a turned-off record: the transfers as without one."""
    for name, spoil, words, options in TROUBLE:
        place = WorkFolder()
        path = place.file("service.sqlite")
        holder = spoil(path) if spoil else None
        # Not read while locked: closing any descriptor of the file would drop this process's lock.
        before = file_bytes(path) if holder is None else None
        try:
            transfers_without_record(checks, place, name, words, options, path)
            if holder is None:
                checks.equal(name + ": the file is left as it was", file_bytes(path), before)
        finally:
            if holder:
                holder.close()
            place.remove()


def in_own_mounts(case):
    """Goes on inside a mount namespace of the case's own, where a small tmpfs
    can be mounted, filled and made read-only unseen by the system; the case
    is run there again. Skipped (77) where the system permits no namespace."""
    if os.environ.get("KT7_IN_NAMESPACE"):
        return
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        print("skipped: no mount namespace may be made here")
        sys.exit(77)
    done = subprocess.run(["unshare", "-m", sys.executable, os.path.abspath(__file__), case],
                          env=dict(os.environ, KT7_IN_NAMESPACE="1"))
    sys.exit(done.returncode)


def case_full_read_only(checks, work):
    """A full disk and a read-only one under the record: the transfers as without one."""
    in_own_mounts("full_read_only")
    small = work.file("small")
    os.mkdir(small)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small], check=True)
    try:
        path = os.path.join(small, "service.sqlite")
        names = ["slot %d" % address for address in range(64)]
        first = work.file("first.txt")
        with open(first, "wb") as out:
            out.write(parameter_file([0] * 64, names))
        subprocess.run([KT7, "record", "import", first, "--record", path], capture_output=True)
        subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(small, "filler"), "bs=4k"], capture_output=True)
        for name, words, prepare in (("full", "the disk of {} is full", None),
                                     ("read-only", "{} is read-only", lambda: make_read_only(small))):
            if prepare:
                prepare()
            place = WorkFolder()
            try:
                transfers_without_record(checks, place, name, words, [], path)
            finally:
                place.remove()
    finally:
        subprocess.run(["umount", "-l", small])


def make_read_only(small):
    os.remove(os.path.join(small, "filler"))
    subprocess.run(["mount", "-o", "remount,ro", small], check=True)


def kt7_until(stop, command, results):
    """A kt7 command run again and again until stop is set; command(n) gives the n-th."""
    while not stop.is_set():
        done = subprocess.run([KT7, *command(len(results))], capture_output=True)
        results.append((done.returncode, done.stderr))


def importing(path, folder, names):
    """kt7 record import, one new file after the other."""
    def command(number):
        name = folder.file("import-%d.txt" % number)
        with open(name, "wb") as out:
            out.write(parameter_file([number] * 64, names))
        return ["record", "import", name, "--record", path, "--by", "importer"]
    return command


def case_together(checks, work):
    """The page's transfers and two kt7 commands, a read of another controller
    and an import, recording into one file at once."""
    path = work.file("service.sqlite")
    sim = Sim(work)
    other_folder = WorkFolder()
    other = Sim(other_folder)
    serve = Serve(work, sim.link, "--record", path)
    try:
        serve.post("/api/read")
        names = [row["name"] for row in serve.state()["slots"]]
        stop = threading.Event()
        reads, imports = [], []
        read_other = ["read", other.link, "-o", work.file("other.txt"), "--record", path, "--by", "reader"]
        loops = [threading.Thread(target=kt7_until, args=(stop, lambda _: read_other, reads)),
                 threading.Thread(target=kt7_until, args=(stop, importing(path, work, names), imports))]
        for loop in loops:
            loop.start()
        try:
            outcomes = [serve.post("/api/verify").json() for _ in range(3)]
        finally:
            stop.set()
            for loop in loops:
                loop.join()
        checks.check("every page transfer is recorded", all("record" in o for o in outcomes), outcomes)
        checks.check("every kt7 command records, several meanwhile", len(reads) >= 2 and len(imports) >= 4 and
                     all(code == 0 and b"not recorded" not in err for code, err in reads + imports), reads + imports)
        with sqlite3.connect(path) as database:
            kept = dict(database.execute("SELECT person, count(*) FROM records GROUP BY person").fetchall())
        checks.equal("the file holds them all", kept, {pwd.getpwuid(os.getuid()).pw_name: 1 + len(outcomes),
                                                       "reader": len(reads), "importer": len(imports)})
        checks.equal("and is sound", integrity(path), "ok")
    finally:
        serve.stop()
        sim.stop()
        other.stop()
        other_folder.remove()


if __name__ == "__main__":
    run_case(globals(), "record_test.py")
