"""The JSON API of kt7 serve against kt7-sim: python3 api_test.py CASE."""
import json
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import threading
import time

from bench_harness import (KT7, Serve, Sim, bench, column, parameter_file, parameter_values, run_case,
                           wait_until, write_request)

CHANGED = {2: 150, 7: 85, 13: 9}   # three slots the customer's file changes


def customer_file(state, changes):
    values = column(state, "controller")
    for address, value in changes.items():
        values[address] = value
    return parameter_file(values, [row["name"] for row in state["slots"]])


def load(serve, content, name="customer.txt", version=None):
    return serve.request("POST", "/api/file", content, {"Content-Type": "application/octet-stream",
                                                          "X-KT7-File-Name": name}, version=version)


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
        outcome = serve.write().json()
        checks.check("the write succeeds", outcome["ok"], outcome)
        checks.equal("only the differing slots go on the wire, the clock left out", sim.writes(),
                     [(a, v) for a, v in sorted(CHANGED.items())])
        checks.equal("the outcome names them", (outcome["written"], outcome["leftOut"]), ([2, 7, 13], [49]))
        checks.check("the write read the controller first and verified all 64 after",
                     sim.trace_bytes().count(b"R") - reads_before >= 64 + 3 + 64)
        with open(outcome["backup"], "rb") as backup:
            checks.equal("the backup is the controller before the write", backup.read(), before)
        checks.check("the backup is named for the port, with its full path",
                     os.path.dirname(outcome["backup"]) == os.path.realpath(work.path) and
                     os.path.basename(outcome["backup"]).startswith("kt7-backup-ttyKT7-"), outcome["backup"])
        checks.check("the clock slot that differs is said to be left as it is",
                     outcome["message"].endswith("; the clock slot 49 was left as it is"), outcome)
        state = serve.state()
        checks.equal("the state lists the backup", [b["path"] for b in state["backups"]], [outcome["backup"]])
        download = serve.request("GET", "/api/backup?name=" + os.path.basename(outcome["backup"]))
        checks.equal("the backup downloads", (download.status, download.body), (200, before))
        checks.equal("no other file downloads as a backup",
                     serve.request("GET", "/api/backup?name=nvram.txt").status, 404)
        after = parameter_values(sim.memory_file())
        checks.equal("the controller holds the changes", [after[a] for a in sorted(CHANGED)],
                     [CHANGED[a] for a in sorted(CHANGED)])
        checks.equal("the clock slot is untouched", after[49], parameter_values(before)[49])
        checks.equal("only the clock slot still differs", differing(serve.state()), [49])

        outcome = serve.post("/api/verify").json()
        checks.equal("verify counts the clock slot apart",
                     ([d["address"] for d in outcome["verify"]["differences"]],
                      [d["address"] for d in outcome["verify"]["clock"]]), ([], [49]))
        checks.equal("verify says it in words", outcome["message"],
                     "the controller holds the buffer's values; the clock slot 49 differs")

        outcome = serve.write(include_clock=True).json()
        checks.check("a ticked clock is written", outcome["ok"] and outcome["written"] == [49], outcome)
        checks.equal("then the clock slot went on the wire", sim.writes()[-1], (49, 4321))
        outcome = serve.post("/api/verify").json()
        checks.check("and verify is clean", outcome["ok"] and outcome["verify"]["differences"] == [], outcome)
        checks.equal("the last outcome stays for the page", serve.state()["outcome"]["operation"], "verify")
        serve.request("PUT", "/api/buffer/3", '{"value": 77}')
        outcome = serve.write().json()
        checks.check("a write names no clock slot when none differs", outcome["ok"] and
                     "clock" not in outcome["message"], outcome)


def case_downloads(checks, work):  # 120 s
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
            checks.check("the %s report downloads under the port's name and the time" % language,
                         re.fullmatch(r'attachment; filename="kt7-ttyKT7-\d{4}-\d\d-\d\d-\d{4}-report-%s.txt"'
                                      % language, reply.headers.get("Content-Disposition", "")),
                         reply.headers.get("Content-Disposition"))
        checks.equal("a report in another language is refused",
                     serve.request("GET", "/api/report?lang=fr").status, 400)


def case_refusals(checks, work):  # 180 s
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

        checks.equal("the printed address's code is no API token",
                     serve.request("GET", "/api/state", token=serve.opening).status, 403)
        checks.equal("and only its own address opens the page",
                     serve.request("GET", "/?token=" + serve.token, token=False).status, 403)
        opening = serve.request("GET", "/?token=" + serve.opening, token=False)
        cookie = "kt7-session-%s=%s" % (serve.port, serve.token)
        checks.check("the printed address opens the page with the API token in a cookie",
                     opening.status == 303 and opening.headers.get("Location") == "/" and
                     opening.headers.get("Set-Cookie", "").startswith(cookie + ";"), opening.headers)
        spent = serve.request("GET", "/?token=" + serve.opening, token=False)
        checks.check("once, so that the address a browser keeps opens nothing, and says what to do",
                     spent.status == 403 and b"used already" in spent.body and b"start it again" in spent.body,
                     (spent.status, spent.body))
        again = serve.request("GET", "/?token=" + serve.opening, token=False, headers={"Cookie": cookie})
        checks.equal("a browser with the access goes on to the page", again.status, 303)
        page = serve.request("GET", "/", token=False)
        checks.check("the page comes without any token", page.status == 200 and b"<table" in page.body)
        policy = page.headers.get("Content-Security-Policy", "")
        checks.check("the page may run only its own script", "script-src 'self'" in policy and
                     "frame-ancestors 'none'" in policy, policy)
        checks.equal("the token never leaves in a Referer", page.headers.get("Referrer-Policy"), "no-referrer")
        checks.check("the page holds no secret", serve.token.encode() not in page.body)
        checks.equal("and is refused with another Host",
                     serve.request("GET", "/", token=False, host="bench.example").status, 403)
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
                     row["buffer"]["value"] == 70000 and not row["buffer"]["fits"] and
                     "takes 0 to 65535" in row["buffer"]["problem"], row)
        checks.check("an edit changes the buffer only", row["controller"]["value"] != 70000 and row["differs"])
        refused = serve.write()
        checks.check("a value that cannot fit is never written", refused.status == 409 and
                     "takes 0 to 65535, not 70000; nothing was written" in refused.json()["error"] and
                     sim.writes() == [], (refused.status, refused.body))

        checks.equal("an empty file loads nothing", load(serve, b"").status, 400)
        short = load(serve, b"  123   0  x\r\n  456   1  y\r\n")
        checks.check("a short file is refused and says why", short.status == 400 and
                     "not a parameter file: 2 lines" in short.json()["error"], short.json())
        checks.equal("and the buffer is unchanged", column(serve.state(), "buffer")[5], 70000)
        too_big = load(serve, b"1" * (65 * 1024))
        checks.equal("an upload beyond the limit is refused", too_big.status, 413)
        head = ("POST /api/file HTTP/1.1\r\nHost: %s\r\nX-KT7-Token: %s\r\nX-KT7-Version: %d\r\n"
                "Transfer-Encoding: chunked\r\n\r\n" % (serve.host, serve.token, serve.state()["version"])).encode()
        for label, sizes, expected in [("64 KiB in four chunks is taken", [16384] * 4, 400),
                                       ("64 KiB and one byte is refused", [65536, 1], 413),
                                       ("64 KiB and one byte in small chunks is refused", [1024] * 64 + [1], 413)]:
            chunks = [b"%x\r\n%s\r\n" % (size, b"1" * size) for size in sizes] + [b"0\r\n\r\n"]
            checks.equal("a chunked upload of " + label, raw_exchange(serve, head, chunks)[0], expected)

        names = [row["name"] for row in serve.state()["slots"]]
        text = parameter_file([7] * 64, names)
        kinds = [("UTF-16 with its mark", b"\xff\xfe" + text.decode().encode("utf-16-le"), "a UTF-16"),
                 ("UTF-16 without a mark", text.decode().encode("utf-16-be"), "a UTF-16"),
                 ("binary", b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + text, "a binary file")]
        for label, content, words in kinds:
            reply = load(serve, content)
            checks.check("a %s file is refused as what it is" % label, reply.status == 400 and
                         reply.json()["error"].startswith(words), reply.body)
        reply = load(serve, b"\xef\xbb\xbf" + text)
        checks.check("a UTF-8 byte-order mark is read as without it", reply.status == 200 and
                     column(serve.state(), "buffer") == [7] * 64, reply.body)


def case_busy(checks, work):
    """One transfer at a time: a second is refused at once while the first runs and reports its progress."""
    # Slow replies (a pause inside each) make the write last; unlike a paced
    # line they stay whole on a loaded machine.
    with bench(work, "--gap", "60") as (sim, serve):
        serve.post("/api/read")
        serve.request("PUT", "/api/buffer/3", '{"value": 77}')
        result = {}
        writer = threading.Thread(target=lambda: result.update(reply=serve.write()))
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
        edit = serve.request("PUT", "/api/buffer/4", '{"value": 78}')
        checks.check("an edit waits for the write's end: refused meanwhile",
                     edit.status == 409 and "is running" in edit.json()["error"], edit.body)
        wait_until(lambda: serve.request("GET", "/api/progress").json()["done"] > first["done"], 120,
                   "the progress to move")
        moving = serve.request("GET", "/api/progress").json()
        checks.check("one progress for the whole write: backup, one slot, verify", moving["total"] == 64 + 1 + 64 and
                     moving["secondsLeft"] is not None and moving["operation"] == "write", moving)
        writer.join(timeout=600)
        checks.check("the first write finishes well", result["reply"].json()["ok"], result["reply"].body)
        done = serve.request("GET", "/api/progress").json()
        checks.check("the progress ends at its total", not done["running"] and done["done"] == done["total"], done)
        checks.equal("afterwards a transfer runs again", serve.post("/api/read").json()["ok"], True)


def case_silent_slot(checks, work):
    """A slot that never answers: named in every transfer's outcome, nothing written."""
    with bench(work) as (sim, serve):
        serve.post("/api/read")
        serve.request("PUT", "/api/buffer/3", '{"value": 77}')
        sim.restart("--silent-at", "12")
        state_before = serve.state()
        outcome = serve.post("/api/read").json()
        if "slot 0" in outcome["message"]:  # the old line, gone with the adapter
            outcome = serve.post("/api/read").json()
        checks.check("read names the slot", not outcome["ok"] and "no answer at slot 12 (Motor1: Beschleunigung)"
                     in outcome["message"], outcome)
        checks.equal("a failed read leaves the table", serve.state()["slots"], state_before["slots"])
        outcome = serve.write().json()
        checks.check("write stops at the backup read", not outcome["ok"] and "no answer at slot 12" in
                     outcome["message"] and "nothing was written" in outcome["message"], outcome)
        checks.equal("and writes nothing", sim.writes(), [])
        outcome = serve.post("/api/verify").json()
        checks.equal("verify lists the silent slot", [s["address"] for s in outcome["verify"]["silent"]], [12])
        row = serve.state()["slots"][12]
        checks.check("the table shows it without a value", row["controller"]["value"] is None and row["differs"])
        refused = serve.write()
        checks.check("a controller column with a silent slot takes no write", refused.status == 409 and
                     "read the controller first" in refused.json()["error"], refused.body)


def case_confirmed_read(checks, work):
    """A controller that answers the slot asked before: one read a slot takes its values as good,
    Read with confirm takes the controller's; a slot whose reads never agree fails the Read."""
    with bench(work, "--lag") as (sim, serve):
        memory = parameter_values(sim.memory_file())
        plain = serve.request("POST", "/api/read", "").json()
        checks.check("a Read with no content reads once and passes the wrong values as good",
                     plain["ok"] and not plain.get("confirmed") and column(serve.state(), "controller") != memory, plain)
        reads_before = sim.trace_bytes().count(b"R")
        outcome = serve.post("/api/read", {"confirm": True}).json()
        checks.check("a confirmed Read succeeds and says so", outcome["ok"] and outcome.get("confirmed") and
                     outcome["message"].endswith("each by two reads that agree"), outcome)
        state = serve.state()
        checks.equal("it holds the controller's values", column(state, "controller"), memory)
        checks.check("each slot went on the wire at least twice",
                     sim.trace_bytes().count(b"R") - reads_before >= 128)
        progress = state["progress"]
        checks.check("its progress counts the reads", (progress["total"], progress["phaseTotal"], progress.get("unit")) ==
                     (128, 128, "read") and "until two reads agree" in progress["phase"], progress)
        record = serve.request("GET", "/api/records/%d" % outcome["record"]).json()
        checks.check("its record says the read was confirmed", "two reads that agree" in json.dumps(record), record)
        refusals = ["confirm", "[true]", '{"confirm": 1}', '{"confirm": "yes"}', '{"confirms": true}']
        trace = sim.trace_bytes()
        for body in refusals:
            reply = serve.request("POST", "/api/read", body, {"Content-Type": "application/json"})
            checks.check("a Read with %s is refused in words" % body, reply.status == 400 and
                         "confirm" in reply.json()["error"], (reply.status, reply.body))
        checks.equal("and nothing reached the controller", sim.trace_bytes(), trace)

        sim.restart("--flip", "100")
        shown = serve.state()["slots"]
        outcome = serve.post("/api/read", {"confirm": True}).json()
        if "slot 0" in outcome["message"] and not outcome.get("unsettled"):  # the old line, gone with the adapter
            outcome = serve.post("/api/read", {"confirm": True}).json()
        unsettled = [slot["address"] for slot in outcome.get("unsettled", [])]
        checks.check("a slot whose reads never agree fails the confirmed Read, named",
                     not outcome["ok"] and len(unsettled) == 1 and
                     ("slot %d" % unsettled[0]) in outcome["message"] and
                     "gave another value at each read" in outcome["message"], outcome)
        checks.equal("and leaves the table as it was", serve.state()["slots"], shown)


def case_replugged(checks, work):  # 180 s
    """The adapter unplugged and plugged in again: no restart of kt7 serve needed."""
    with bench(work, "--gap", "60") as (sim, serve):
        checks.equal("a first read works", serve.post("/api/read").json()["ok"], True)
        sim.stop()
        gone = serve.post("/api/read").json()
        checks.check("a read while the adapter is gone fails and says it is not there", not gone["ok"] and
                     re.search(r"cannot open port \S+ttyKT7: .*No such file", gone["message"]), gone)
        sim.restart()
        again = serve.post("/api/read").json()
        checks.check("the next read opens the port again and works", again["ok"], again)
        sim.restart()
        found = serve.post("/api/read").json()
        checks.check("re-plugged between two reads: the first read after it finds the adapter again",
                     found["ok"], found)
        checks.check("the server said nothing of the token", serve.token not in serve.error_text())

        for address in range(2, 10):
            serve.request("PUT", "/api/buffer/%d" % address, '{"value": %d}' % (300 + address))
        result = {}
        writer = threading.Thread(target=lambda: result.update(reply=serve.write()))
        writer.start()
        wait_until(lambda: len(sim.writes()) >= 2 or not writer.is_alive(), 300, "the write to send its first slots")
        sim.stop()
        writer.join(timeout=300)
        outcome = result["reply"].json()
        lost = re.search(r"the line to the controller was lost at slot (\d+): slot \1 may or may not be stored",
                         outcome["message"])
        checks.check("unplugged during a write: the line is said to be lost where, and the backup named",
                     lost and outcome["lineLost"] and ("the backup %s holds the controller as it was before" %
                                                       outcome["backup"]) in outcome["message"], outcome)
        checks.check("in words, not the system call's", "tcflush" not in outcome["message"], outcome)


def case_versions(checks, work):
    """Two tabs: a change made from a table that has changed since is refused, with the table as it is."""
    with bench(work) as (sim, serve):
        serve.post("/api/read")
        serve.request("PUT", "/api/buffer/6", '{"value": 95}')
        seen = serve.state()  # what both tabs show; the first builds its write question from it
        question = write_request(seen)
        first = serve.request("PUT", "/api/buffer/6", '{"value": 150}', version=seen["version"])
        checks.check("the first tab's edit is taken", first.status == 200 and first.json()["version"] >
                     seen["version"], first.body)
        slots = [{"address": 6, "value": 150}]
        stale = [
            ("an edit", lambda v: serve.request("PUT", "/api/buffer/6", '{"value": 80}', version=v)),
            ("a load", lambda v: load(serve, sim.memory_file(), version=v)),
            ("a read", lambda v: serve.post("/api/read", version=v)),
            ("a verify", lambda v: serve.post("/api/verify", version=v)),
            ("a write", lambda v: serve.post("/api/write", {"slots": slots}, version=v)),
        ]
        for label, send in stale:
            for version, why in ((seen["version"], "an older version"), (False, "no version")):
                reply = send(version)
                body = reply.json()
                checks.check("refused with %s: %s" % (why, label), reply.status == 409 and
                             body["state"]["slots"][6]["buffer"]["value"] == 150, (reply.status, reply.body))
        # The first tab confirms its question after the second tab's edit, with
        # the version its question was built from or with one a poll brought since.
        for label, version in (("its question's", seen["version"]), ("a later poll's", serve.state()["version"])):
            reply = serve.post("/api/write", question, version=version)
            checks.check("a write confirmed with %s version after another tab's edit is refused" % label,
                         reply.status == 409 and reply.json()["state"]["slots"][6]["buffer"]["value"] == 150,
                         (reply.status, reply.body))
        checks.equal("nothing reached the controller's memory", sim.writes(), [])
        now = serve.state()
        wrong_slots = [
            ("fewer slots", {"slots": []}),
            ("other slots", {"slots": [{"address": 7, "value": 150}]}),
            ("no list", {}),
            ("the clock as well, unticked", {"slots": [{"address": 6, "value": 150}, {"address": 49, "value": 1}]}),
        ]
        for label, document in wrong_slots:
            reply = serve.post("/api/write", document, version=now["version"])
            checks.check("a write of other slots than the table shows is refused: " + label,
                         reply.status == 409 and "other slots" in reply.json()["error"], reply.body)
        bad = [
            ("includeClock not a boolean", {"includeClock": "yes", "slots": [6]}),
            ("slots not addresses", {"slots": ["6"]}),
            ("a bare address, no value", {"slots": [6]}),
            ("a value that is not a number", {"slots": [{"address": 6, "value": "150"}]}),
        ]
        for label, document in bad:
            reply = serve.post("/api/write", document, version=now["version"])
            checks.check("a malformed write is a 400 in words: " + label, reply.status == 400 and
                         reply.json()["ok"] is False, reply.body)
        huge = serve.request("PUT", "/api/buffer/6", '{"value": 18446744073709551615}')
        checks.equal("a value beyond 32 bits is refused, not stored as -1", huge.status, 400)
        checks.equal("still no write", sim.writes(), [])

        # Another program changes the controller behind the page's back.
        sim.stop()
        memory = sim.memory_file().split(b"\r\n")
        memory[7] = b"%5d    7  %s" % (99, memory[7][12:])
        with open(sim.nvram, "wb") as nvram:
            nvram.write(b"\r\n".join(memory))
        sim.restart()
        serve.post("/api/verify")  # the old line goes; the port opens again at the next transfer
        serve.post("/api/read")
        serve.request("PUT", "/api/buffer/6", '{"value": 150}')
        shown = serve.state()
        sim.stop()
        memory[6] = b"%5d    6  %s" % (150, memory[6][12:])
        memory[8] = b"%5d    8  %s" % (98, memory[8][12:])
        with open(sim.nvram, "wb") as nvram:
            nvram.write(b"\r\n".join(memory))
        sim.restart()
        outcome = serve.post("/api/write", write_request(shown), version=shown["version"]).json()
        if "slot 0" in outcome["message"]:  # the old line, gone with the adapter
            shown = serve.state()
            outcome = serve.post("/api/write", write_request(shown), version=shown["version"]).json()
        checks.check("a write that finds the controller changed since the page showed it sends nothing",
                     not outcome["ok"] and "controller changed" in outcome["message"] and sim.writes() == [],
                     outcome)
        checks.equal("and the table shows what the controller holds now",
                     column(serve.state(), "controller")[6:9], [150, 99, 98])


def reading_past(progress, done):
    return progress["running"] and progress["operation"] == "read" and progress["done"] >= done


def case_cancel(checks, work):
    """Cancel during a write: it stops after the slot in progress and says what was written and where the backup is."""
    with bench(work, "--gap", "60") as (sim, serve):
        serve.post("/api/read")
        changes = {address: 100 + address for address in (2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15)}
        for address, value in changes.items():
            serve.request("PUT", "/api/buffer/%d" % address, '{"value": %d}' % value)
        result = {}
        writer = threading.Thread(target=lambda: result.update(reply=serve.write()))
        writer.start()
        wait_until(lambda: len(sim.writes()) >= 2 or not writer.is_alive(), 300, "the write to send its first slots")
        checks.equal("cancel is taken", serve.post("/api/cancel").status, 200)
        writer.join(timeout=300)
        outcome = result["reply"].json()
        written = outcome["written"]
        checks.check("the write stopped early", not outcome["ok"] and outcome["cancelled"] and
                     2 <= len(written) < len(changes), outcome)
        checks.equal("what it says was written is what reached the controller",
                     sorted({a for a, _ in sim.writes()}), written)
        checks.check("and it says so, with the backup", "half-written" in outcome["message"] and
                     outcome["backup"] in outcome["message"] and os.path.exists(outcome["backup"]), outcome)
        checks.equal("no cancel without a transfer", serve.post("/api/cancel").status, 409)
        checks.equal("the outcome stays for a reloaded page", serve.state()["outcome"]["cancelled"], True)

        reader = threading.Thread(target=lambda: result.update(read=serve.post("/api/read")))
        reader.start()
        # The progress of the write before stays until the read has begun.
        wait_until(lambda: reading_past(serve.request("GET", "/api/progress").json(), 2), 120, "the read to start")
        serve.post("/api/cancel")
        reader.join(timeout=300)
        outcome = result["read"].json()
        checks.check("a cancelled read is said as cancelled, not as failed", outcome["cancelled"] and
                     outcome["message"].startswith("read cancelled after "), outcome)


def case_interrupted(checks, work):
    """Ctrl-C during a write: it says that it waits for the slot in progress, stops there and says what was done."""
    with bench(work, "--gap", "60") as (sim, serve):
        serve.post("/api/read")
        for address in (2, 3, 4, 5, 6, 7, 8, 9):
            serve.request("PUT", "/api/buffer/%d" % address, '{"value": %d}' % (200 + address))
        result = {}
        writer = threading.Thread(target=lambda: result.update(reply=serve.write(timeout=120)))
        writer.start()
        wait_until(lambda: len(sim.writes()) >= 1 or not writer.is_alive(), 300, "the write to send its first slot")
        serve.process.send_signal(signal.SIGINT)
        serve.process.send_signal(signal.SIGINT)
        checks.equal("kt7 serve ends with 0", serve.process.wait(timeout=120), 0)
        writer.join(timeout=120)
        said = serve.error_text()
        checks.check("it says that it waits for the slot in progress", "waiting for the slot in progress" in said,
                     said)
        checks.check("and what the write did, with the backup", "half-written" in said and "kt7-backup-" in said,
                     said)
        writes = sim.writes()
        checks.check("the write stopped after whole slots, each confirmed", 1 <= len(writes) < 8 and
                     all(value == 200 + address for address, value in writes), writes)


def raw_exchange(serve, head, body_chunks=(), timeout=60):
    """Sends a request byte for byte; gives (status or None, bytes sent before the server stopped taking them)."""
    connection = socket.create_connection((serve.address, int(serve.port)), timeout=timeout)
    sent = 0
    try:
        connection.sendall(head)
        for chunk in body_chunks:
            connection.sendall(chunk)
            sent += len(chunk)
    except OSError:
        pass
    return raw_status(connection), sent


def memory_kib(process):
    with open("/proc/%d/status" % process.pid) as status:
        return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))


def case_limits(checks, work):  # 600 s
    """Clients without the token, too large, too many or too slow cannot exhaust the server; a transfer keeps going."""
    with bench(work, "--gap", "60") as (sim, serve):
        host = ("Host: %s\r\n" % serve.host).encode()
        token = ("X-KT7-Token: %s\r\n" % serve.token).encode()
        mebibyte = b"100000\r\n" + b"a" * 0x100000 + b"\r\n"
        memory_before = memory_kib(serve.process)
        for label, head, expected in [
            ("to another path", b"POST /x HTTP/1.1\r\n" + host, 405),
            ("to the API without the token", b"POST /api/file HTTP/1.1\r\n" + host, 403),
            ("to the API with the token", b"POST /api/file HTTP/1.1\r\n" + host + token, 413),
        ]:
            status, sent = raw_exchange(serve, head + b"Transfer-Encoding: chunked\r\n\r\n", [mebibyte] * 32)
            checks.check("a chunked body of 32 MiB %s is refused before it is read" % label,
                         status == expected and sent < 16 * 0x100000, (status, sent))
        grown = memory_kib(serve.process) - memory_before
        checks.check("and the server did not keep it", grown < 16 * 1024, "%d KiB more" % grown)
        many = b"GET /api/state HTTP/1.1\r\n" + host + token + b"X-Many: header\r\n" * 2000 + b"\r\n"
        checks.equal("2000 headers are refused", raw_exchange(serve, many)[0], 431)
        wide = b"GET /api/state HTTP/1.1\r\n" + host + token + b"X-Wide: " + b"w" * 40000 + b"\r\n\r\n"
        checks.equal("a 40 KB header is refused", raw_exchange(serve, wide)[0], 431)
        checks.equal("a POST without content is answered at once, in JSON",
                     raw_exchange(serve, b"POST /api/read HTTP/1.1\r\n" + host + token + b"\r\n", timeout=4)[0],
                     409)
        unknown = serve.request("GET", "/api/nothing")
        checks.check("an unknown API request is a 404 in JSON", unknown.status == 404 and
                     unknown.json()["ok"] is False, unknown.body)

        # Slow clients while a read runs: each sends a byte every 2 s.
        slow = []
        for _ in range(20):
            connection = socket.create_connection((serve.address, int(serve.port)), timeout=60)
            connection.sendall(b"G")
            slow.append(connection)
        result = {}
        reader = threading.Thread(target=lambda: result.update(read=serve.post("/api/read", timeout=120)))
        reader.start()
        answered = []
        for second in range(6):
            started = time.monotonic()
            reply = serve.request("GET", "/api/progress", timeout=30)
            answered.append((reply.status, round(time.monotonic() - started, 1)))
            for connection in slow:
                try:
                    connection.sendall(b"E")
                except OSError:
                    pass
            time.sleep(2)
        print("figure: API answers (status, seconds) under 20 slow clients:", answered)
        checks.check("the API answers while 20 slow clients hang on", all(s == 200 and t < 5 for s, t in answered),
                     answered)
        cut = [raw_status(connection) for connection in slow]
        checks.check("the slow clients are cut off at the request deadline", cut.count(408) == len(slow), cut)
        reader.join(timeout=300)
        checks.equal("the read went on meanwhile", result["read"].json()["ok"], True)

        # Many idle connections while a write runs.
        serve.request("PUT", "/api/buffer/3", '{"value": 77}')
        writer = threading.Thread(target=lambda: result.update(write=serve.write(timeout=300)))
        writer.start()
        wait_until(lambda: serve.request("GET", "/api/progress").json()["running"], 60, "the write to start")
        idle, refused = open_idle_connections(serve, 1100)
        writer.join(timeout=600)
        outcome = result["write"].json()
        checks.check("a write under 1100 idle connections ends well, its backup saved",
                     outcome["ok"] and os.path.exists(outcome["backup"]), outcome)
        print("figure: of 1100 idle connections %d opened, %d answered 503 at once" % (len(idle), refused))
        checks.check("connections beyond the cap are refused in words", refused > 0, (len(idle), refused))
        for connection in idle:
            connection.close()
        checks.equal("afterwards the API answers", serve.request("GET", "/api/state").status, 200)


def raw_status(connection):
    try:
        answer = connection.recv(64)
    except OSError:
        answer = b""
    connection.close()
    found = re.match(rb"HTTP/1\.1 (\d{3}) ", answer)
    return int(found.group(1)) if found else None


def open_idle_connections(serve, count):
    """Opens them as fast as the server takes them; gives those still open and how many got a 503."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, count + 256)), hard))
    idle = []
    refused = 0
    for _ in range(count):
        try:
            idle.append(socket.create_connection((serve.address, int(serve.port)), timeout=2))
        except OSError:
            continue
    for connection in idle:
        connection.settimeout(0.01)
        try:
            refused += connection.recv(12).startswith(b"HTTP/1.1 503")
        except OSError:
            pass
    return idle, refused


def case_not_stored(checks, work):  # 180 s
    """A controller that acknowledges writes without storing them."""
    with bench(work, "--no-store") as (sim, serve):
        serve.post("/api/read")
        serve.request("PUT", "/api/buffer/4", '{"value": 55}')
        serve.request("PUT", "/api/buffer/9", '{"value": 56}')
        outcome = serve.write().json()
        checks.check("write says which slot was not confirmed", not outcome["ok"] and
                     "not confirmed at slot 4" in outcome["message"], outcome)
        checks.equal("it stops there, after its three attempts", sim.writes(), [(4, 55)] * 3)
        checks.check("the backup was saved first", os.path.exists(outcome.get("backup", "-")))
        first = outcome["backup"]

        # The same job again: its backup holds the half-written controller.
        outcome = serve.write().json()
        checks.check("a second write of the job names the first backup as the controller before",
                     outcome["backup"] != first and outcome["backupBefore"] == first and
                     ("the backup %s holds the controller as it was before" % first) in outcome["message"] and
                     "holds it half-written" in outcome["message"], outcome)
        sim.restart()
        serve.post("/api/read")  # the old line goes with the simulator; a read takes the new one
        serve.request("PUT", "/api/buffer/4", '{"value": 55}')
        outcome = serve.write().json()
        if "slot 0" in outcome["message"]:  # the old line, gone with the adapter
            outcome = serve.write().json()
        checks.check("the write that goes through ends the job", outcome["ok"], outcome)
        serve.request("PUT", "/api/buffer/5", '{"value": 57}')
        serve.write()
        holds = [(b["path"] == first, b["holds"]) for b in serve.state()["backups"]]
        checks.equal("the list marks each backup by what it holds, a new job's first as before", holds,
                     [(True, "before"), (False, "half-written"), (False, "half-written"), (False, "before")])


def case_port_busy(checks, work):  # 180 s
    """A port that another program holds: said in words, and tried again at the next transfer."""
    sim = Sim(work)
    first = Serve(work, sim.link)
    second = None
    try:
        second = Serve(work, sim.link)
        checks.check("the start says the port cannot be opened", "cannot open port" in second.error_text(),
                     second.error_text())
        outcome = second.post("/api/read").json()
        checks.check("a transfer says so", not outcome["ok"] and outcome["message"].startswith("cannot open port "),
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


def case_command_line(checks, work):  # 180 s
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
    helped = subprocess.run([KT7, "help", "serve"], capture_output=True, timeout=60).stdout
    checks.check("the help names no single system: kt7.exe serves too", b"Usage: kt7 serve" in helped and
                 b"(Linux)" not in helped, helped)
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


if __name__ == "__main__":
    run_case(globals(), "api_test.py")
