"""The JSON API of kt7 serve against kt7-sim: python3 api_test.py CASE."""
import json
import os
import subprocess
import sys
import threading
import time

from bench_harness import (KT7, Checks, Serve, Sim, WorkFolder, bench, column, parameter_file, parameter_values,
                           wait_until)

CHANGED = {2: 150, 7: 85, 13: 9}   # three slots the customer's file changes


def customer_file(state, changes):
    values = column(state, "controller")
    for address, value in changes.items():
        values[address] = value
    return parameter_file(values, [row["name"] for row in state["slots"]])


def load(serve, content, name="customer.txt"):
    return serve.request("POST", "/api/file", content, {"Content-Type": "application/octet-stream",
                                                          "X-KT7-File-Name": name})


def differing(state):
    return [row["address"] for row in state["slots"] if row["differs"]]


def case_write_flow(checks, work):
    """Read, a loaded file's diff, a write of only the differing slots, the backup, a verify."""
    with bench(work) as (sim, serve):
        before = sim.memory_file()
        reply = serve.post("/api/read")
        checks.equal("read succeeds", (reply.status, reply.json()["ok"]), (200, True))
        state = serve.state()
        checks.equal("the controller column holds the controller", column(state, "controller"),
                     parameter_values(before))
        checks.equal("a read fills the buffer", column(state, "buffer"), parameter_values(before))
        checks.equal("nothing differs after a read", differing(state), [])
        saved = serve.request("GET", "/api/parameter-file")
        checks.equal("the buffer saves as the controller's parameter file", saved.body, before)
        checks.check("the save is a download", "attachment" in saved.headers.get("Content-Disposition", ""))

        changes = {**CHANGED, 49: 4321}
        reply = load(serve, customer_file(state, changes))
        checks.equal("a whole file loads", (reply.status, reply.json()["ok"]), (200, True))
        state = serve.state()
        checks.equal("the loaded slots differ, the clock slot too", differing(state), [2, 7, 13, 49])
        checks.equal("the file column holds the file", column(state, "file")[2], 150)
        checks.equal("the file name is kept", state["fileName"], "customer.txt")

        reads_before = sim.trace_bytes().count(b"R")
        outcome = serve.post("/api/write").json()
        checks.check("the write succeeds", outcome["ok"], outcome)
        checks.equal("only the differing slots go on the wire, the clock left out", sim.writes(),
                     [(a, v) for a, v in sorted(CHANGED.items())])
        checks.equal("the outcome names them", (outcome["written"], outcome["leftOut"]), ([2, 7, 13], [49]))
        checks.check("the write read the controller first and verified all 64 after",
                     sim.trace_bytes().count(b"R") - reads_before >= 64 + 3 + 64)
        with open(work.file(outcome["backup"]), "rb") as backup:
            checks.equal("the backup is the controller before the write", backup.read(), before)
        checks.check("the backup is named for the port", outcome["backup"].startswith("kt7-backup-ttyKT7-"),
                     outcome["backup"])
        after = parameter_values(sim.memory_file())
        checks.equal("the controller holds the changes", [after[a] for a in sorted(CHANGED)],
                     [CHANGED[a] for a in sorted(CHANGED)])
        checks.equal("the clock slot is untouched", after[49], parameter_values(before)[49])
        checks.equal("only the clock slot still differs", differing(serve.state()), [49])

        outcome = serve.post("/api/verify").json()
        checks.equal("verify finds the clock slot", [d["address"] for d in outcome["verify"]["differences"]], [49])
        checks.check("verify says it in words", "1 of 64 slots differ" in outcome["message"], outcome["message"])

        outcome = serve.post("/api/write", {"includeClock": True}).json()
        checks.check("a ticked clock is written", outcome["ok"] and outcome["written"] == [49], outcome)
        checks.equal("then the clock slot went on the wire", sim.writes()[-1], (49, 4321))
        outcome = serve.post("/api/verify").json()
        checks.check("and verify is clean", outcome["ok"] and outcome["verify"]["differences"] == [], outcome)
        checks.equal("the last outcome stays for the page", serve.state()["outcome"]["operation"], "verify")


def case_downloads(checks, work):
    """The parameter file and both reports of the buffer, byte for byte the menu tool's."""
    with bench(work) as (sim, serve):
        state = serve.state()
        values = [0] * 64
        values[6], values[46], values[51], values[54], values[14] = 80, 35, 1, 1, 7
        names = [row["name"] for row in state["slots"]]
        load(serve, parameter_file(values, names))
        checks.equal("the buffer saves as the file it was loaded from",
                     serve.request("GET", "/api/parameter-file").body, parameter_file(values, names))
        with open(work.file("loaded.txt"), "wb") as loaded:
            loaded.write(parameter_file(values, names))
        script = "L\nloaded.txt\nP\nde.txt\nE\nen.txt\nX\n"
        subprocess.run([os.path.join(os.environ["KT7_BIN"], "nvservice"), "nope"], input=script.encode(),
                       cwd=work.path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        for language in ("de", "en"):
            reply = serve.request("GET", "/api/report?lang=" + language)
            with open(work.file(language + ".txt"), "rb") as expected:
                checks.equal("the %s report is the menu tool's" % language, reply.body, expected.read())
            checks.equal("the %s report downloads under its name" % language,
                         reply.headers.get("Content-Disposition"),
                         'attachment; filename="kt7-report-%s.txt"' % language)
        checks.equal("a report in another language is refused",
                     serve.request("GET", "/api/report?lang=fr").status, 400)


def case_refusals(checks, work):
    """Token, Origin and Host checks; malformed edits and files."""
    with bench(work) as (sim, serve):
        cases = [
            ("no token", dict(token=False), 403, "no token"),
            ("a wrong token", dict(token="0" * 64), 403, "token is wrong"),
            ("the token of another start", dict(token=serve.token[::-1]), 403, "token is wrong"),
            ("another Origin", dict(headers={"Origin": "http://bench.example"}), 403, "another web page"),
            ("a cross-site fetch", dict(headers={"Sec-Fetch-Site": "cross-site"}), 403, "another web page"),
            ("a rebound Host", dict(host="bench.example:" + serve.port), 403, "another address"),
        ]
        for label, options, status, words in cases:
            reply = serve.post("/api/write", **options)
            checks.check("write refused: " + label, reply.status == status and words in reply.json()["error"],
                         (reply.status, reply.body))
        empty = [("write", lambda: serve.post("/api/write")), ("verify", lambda: serve.post("/api/verify")),
                 ("an edit", lambda: serve.request("PUT", "/api/buffer/5", '{"value": 1}')),
                 ("a save", lambda: serve.request("GET", "/api/parameter-file")),
                 ("a report", lambda: serve.request("GET", "/api/report?lang=en"))]
        for label, send in empty:
            reply = send()
            checks.check("an empty buffer refuses " + label, reply.status == 409 and "buffer is empty" in
                         reply.json()["error"], (reply.status, reply.body))
        checks.check("an empty buffer shows no values", all(row["buffer"] is None for row in serve.state()["slots"]))
        checks.equal("nothing reached the controller", sim.trace_bytes(), b"")
        checks.equal("the state is refused without the token too",
                     serve.request("GET", "/api/state", token=False).status, 403)
        own = serve.post("/api/read", headers={"Origin": "http://" + serve.host, "Sec-Fetch-Site": "same-origin"})
        checks.equal("the page's own request passes", own.status, 200)

        page = serve.request("GET", "/?token=" + serve.token, token=False)
        checks.check("the page comes with its token", page.status == 200 and b"<table" in page.body)
        policy = page.headers.get("Content-Security-Policy", "")
        checks.check("the page may run only its own script", "script-src 'self'" in policy and
                     "frame-ancestors 'none'" in policy, policy)
        checks.equal("the token never leaves in a Referer", page.headers.get("Referrer-Policy"), "no-referrer")
        checks.equal("the page is refused without it",
                     serve.request("GET", "/", token=False).status, 403)
        checks.equal("and with another Host",
                     serve.request("GET", "/?token=" + serve.token, token=False, host="bench.example").status, 403)
        checks.equal("the script needs no token", serve.request("GET", "/bench.js", token=False).status, 200)
        checks.equal("unknown paths are not found", serve.request("GET", "/etc/passwd", token=False).status, 404)

        edits = [
            ("a whole number", "/api/buffer/5", '{"value": 70000}', 200),
            ("a fraction", "/api/buffer/5", '{"value": 1.5}', 400),
            ("a text", "/api/buffer/5", '{"value": "12"}', 400),
            ("beyond 32 bits", "/api/buffer/5", '{"value": 4294967296}', 400),
            ("no JSON", "/api/buffer/5", "5", 400),
            ("slot 64", "/api/buffer/64", '{"value": 1}', 404),
        ]
        for label, path, body, status in edits:
            checks.equal("edit with " + label, serve.request("PUT", path, body).status, status)
        row = serve.state()["slots"][5]
        checks.check("a value too wide is kept in the buffer and flagged",
                     row["buffer"] == {"value": 70000, "text": row["buffer"]["text"], "fits": False}, row)
        checks.check("an edit changes the buffer only", row["controller"]["value"] != 70000 and row["differs"])
        outcome = serve.post("/api/write").json()
        checks.check("a value that cannot fit is never written", not outcome["ok"] and "cannot fit" in
                     outcome["message"] and sim.writes() == [], outcome)

        checks.equal("an empty file loads nothing", load(serve, b"").status, 400)
        short = load(serve, b"  123   0  x\r\n  456   1  y\r\n")
        checks.check("a short file is refused and says why", short.status == 400 and
                     "not a parameter file: 2 lines" in short.json()["error"], short.json())
        checks.equal("and the buffer is unchanged", column(serve.state(), "buffer")[5], 70000)
        too_big = load(serve, b"1" * (65 * 1024))
        checks.equal("an upload beyond the limit is refused", too_big.status, 413)


def case_busy(checks, work):
    """One transfer at a time: a second is refused at once while the first runs and reports its progress."""
    # Slow replies (a pause inside each) make the write last; unlike a paced
    # line they stay whole on a loaded machine.
    with bench(work, "--gap", "60") as (sim, serve):
        load(serve, sim.memory_file())
        serve.request("PUT", "/api/buffer/3", '{"value": 77}')
        result = {}
        writer = threading.Thread(target=lambda: result.update(reply=serve.post("/api/write")))
        writer.start()
        wait_until(lambda: serve.request("GET", "/api/progress").json()["running"], 60, "the write to start")
        first = serve.request("GET", "/api/progress").json()
        for path in ("/api/write", "/api/read", "/api/verify"):
            started = time.monotonic()
            reply = serve.post(path)
            checks.check("refused while a write runs: " + path, reply.status == 409 and "busy" in
                         reply.json()["error"], (reply.status, reply.body))
            checks.check("refused at once, not queued: " + path, time.monotonic() - started < 30)
        checks.equal("the table is served meanwhile", serve.request("GET", "/api/state").status, 200)
        wait_until(lambda: serve.request("GET", "/api/progress").json()["done"] > first["done"], 120,
                   "the progress to move")
        moving = serve.request("GET", "/api/progress").json()
        checks.check("progress counts slots of 64 with the time left", moving["total"] == 64 and
                     moving["secondsLeft"] is not None and moving["operation"] == "write", moving)
        writer.join(timeout=600)
        checks.check("the first write finishes well", result["reply"].json()["ok"], result["reply"].body)
        done = serve.request("GET", "/api/progress").json()
        checks.check("the progress ends at its total", not done["running"] and done["done"] == done["total"], done)
        checks.equal("afterwards a transfer runs again", serve.post("/api/read").json()["ok"], True)


def case_silent_slot(checks, work):
    """A slot that never answers: named in every transfer's outcome, nothing written."""
    with bench(work, "--silent-at", "12") as (sim, serve):
        state_before = serve.state()
        outcome = serve.post("/api/read").json()
        checks.check("read names the slot", not outcome["ok"] and "no answer at slot 12 (Motor1: Beschleunigung)"
                     in outcome["message"], outcome)
        checks.equal("a failed read leaves the table", serve.state()["slots"], state_before["slots"])
        load(serve, sim.memory_file())
        serve.request("PUT", "/api/buffer/3", '{"value": 77}')
        outcome = serve.post("/api/write").json()
        checks.check("write stops at the backup read", not outcome["ok"] and "no answer at slot 12" in
                     outcome["message"] and "nothing was written" in outcome["message"], outcome)
        checks.equal("and writes nothing", sim.writes(), [])
        outcome = serve.post("/api/verify").json()
        checks.equal("verify lists the silent slot", [s["address"] for s in outcome["verify"]["silent"]], [12])
        row = serve.state()["slots"][12]
        checks.check("the table shows it without a value", row["controller"]["value"] is None and row["differs"])


def case_not_stored(checks, work):
    """A controller that acknowledges writes without storing them."""
    with bench(work, "--no-store") as (sim, serve):
        serve.post("/api/read")
        serve.request("PUT", "/api/buffer/4", '{"value": 55}')
        serve.request("PUT", "/api/buffer/9", '{"value": 56}')
        outcome = serve.post("/api/write").json()
        checks.check("write says which slot was not confirmed", not outcome["ok"] and
                     "not confirmed at slot 4" in outcome["message"], outcome)
        checks.equal("it stops there, after its three attempts", sim.writes(), [(4, 55)] * 3)
        checks.check("the backup was saved first", os.path.exists(work.file(outcome.get("backup", "-"))))


def case_port_busy(checks, work):
    """A port that another program holds: said in words, and tried again at the next transfer."""
    sim = Sim(work)
    first = Serve(work, sim.link)
    second = None
    try:
        second = Serve(work, sim.link)
        checks.check("the start says the port is busy", "port busy" in second.error_text(), second.error_text())
        outcome = second.post("/api/read").json()
        checks.check("a transfer says so", not outcome["ok"] and outcome["message"].startswith("port busy: "),
                     outcome)
        first.stop()
        checks.equal("once the port is free the next transfer opens it", second.post("/api/read").json()["ok"], True)
    finally:
        if second:
            second.stop()
        first.stop()
        sim.stop()


def run_serve(work, *arguments):
    return subprocess.run([KT7, "serve", *arguments], cwd=work.path, capture_output=True, timeout=60,
                          stdin=subprocess.DEVNULL)


def case_command_line(checks, work):
    """Usage errors, the warning for a reachable address, an address in use, the end on SIGTERM."""
    usage = [
        ("no port", []),
        ("two ports", ["a", "b"]),
        ("an unknown option", ["a", "--bind", "x"]),
        ("--listen without an address", ["a", "--listen"]),
        ("a host name", ["a", "--listen", "localhost:8077"]),
        ("no port number", ["a", "--listen", "127.0.0.1"]),
    ]
    for label, arguments in usage:
        result = run_serve(work, *arguments)
        checks.check("usage error, exit 2: " + label, result.returncode == 2 and result.stderr.startswith(b"kt7"),
                     (result.returncode, result.stderr))
    checks.check("help", run_serve(work, "--help").stdout.startswith(b"Usage: kt7 serve PORT"))
    sim = Sim(work)
    serve = Serve(work, sim.link, listen="0.0.0.0:0")
    try:
        checks.check("another address is warned of", "warning" in serve.error_text() and
                     "other computers" in serve.error_text(), serve.error_text())
        checks.equal("the address printed is this computer's", serve.address, "127.0.0.1")
        taken = run_serve(work, sim.link, "--listen", "127.0.0.1:" + serve.port)
        checks.check("an address in use: exit 3", taken.returncode == 3 and b"cannot listen" in taken.stderr,
                     (taken.returncode, taken.stderr))
        loopback = Serve(work, sim.link)
        checks.check("the default loopback start warns of nothing",
                     "warning" not in loopback.error_text(), loopback.error_text())
        checks.check("each start has its own token", loopback.token != serve.token)
        checks.equal("SIGTERM ends it with 0", loopback.stop(), 0)
    finally:
        checks.equal("and the first too", serve.stop(), 0)
        sim.stop()


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit("usage: api_test.py " + "|".join(CASES))
    checks = Checks()
    folder = WorkFolder()
    try:
        CASES[sys.argv[1]](checks, folder)
    finally:
        folder.remove()
    sys.exit(1 if checks.failures else 0)
