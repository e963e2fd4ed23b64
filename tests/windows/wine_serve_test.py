"""kt7.exe serve under Wine, driven from the Linux side over loopback: the
access rules and the server's limits, a second server on its port refused,
the bench page in headless Chromium (Read, a wrong file refused, a Write
that asks first and is confirmed), and Ctrl-C (a console event under Wine)
that stops a running read after the slot in progress.
Run by wine_e2e.sh (case serve) in its work folder, whose Wine prefix maps
COM1 to WORK/ttyKT7. Needs KT7_BIN (kt7-sim), KT7_WINE (the Wine loader),
KT7_EXE (kt7.exe) and KT7_WORK."""
import os
import signal
import subprocess
import sys
import threading
import time

# browser_test and api_test beside the bench page tests; bench_harness from tests/lib (PYTHONPATH).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

from bench_harness import Checks, Serve, Sim, WorkFolder, parameter_file, parameter_values, wait_until  # noqa: E402
import browser_test  # noqa: E402  (exits 77 without Selenium)
from api_test import raw_exchange  # noqa: E402
from browser_test import choose_file, click_transfer, highlighted, message, page_value, wait_for_transfer  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

CHANGED = {3: 77, 18: 1500, 40: 12}


class WineServe(Serve):
    """kt7.exe serve COM1 --listen 127.0.0.1:0 under Wine, in the work folder."""

    def command(self, port, listen, options):
        return [os.environ["KT7_WINE"], os.environ["KT7_EXE"], "serve", port, "--listen", listen, *options]

    def ctrl_c(self):
        """Wine turns SIGINT into the console's Ctrl-C event."""
        self.process.send_signal(signal.SIGINT)

    def ended(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None


class GivenFolder(WorkFolder):
    def __init__(self, path):
        self.path = path


def access_rules(checks, serve):
    for label, options in [("without the token", dict(token=False)), ("with a wrong token", dict(token="0" * 64)),
                           ("naming another Host", dict(host="attacker.example:" + serve.port)),
                           ("from another Origin", dict(headers={"Origin": "http://attacker.example"}))]:
        checks.equal("the API refuses a request " + label, serve.request("GET", "/api/state", **options).status, 403)
    checks.equal("with the token it answers", serve.request("GET", "/api/state").status, 200)
    page = serve.request("GET", "/", token=False)
    checks.check("the page comes with its security headers", page.status == 200 and "frame-ancestors 'none'" in
                 page.headers.get("Content-Security-Policy", ""), page.headers)


def limits(checks, serve):
    """The limits hold on Winsock too: the token before any content, the content's size, a client gone quiet."""
    host = ("Host: %s\r\n" % serve.host).encode()
    token = ("X-KT7-Token: %s\r\n" % serve.token).encode()
    mebibyte = b"100000\r\n" + b"a" * 0x100000 + b"\r\n"
    for label, head, expected in [("without the token", b"POST /api/file HTTP/1.1\r\n" + host, 403),
                                  ("with the token", b"POST /api/file HTTP/1.1\r\n" + host + token, 413)]:
        status, sent = raw_exchange(serve, head + b"Transfer-Encoding: chunked\r\n\r\n", [mebibyte] * 8)
        checks.check("a chunked body of 8 MiB %s is refused before it is read" % label,
                     status == expected and sent < 4 * 0x100000, (status, sent))
    checks.equal("a request that stops after its first bytes gets 408",
                 raw_exchange(serve, b"GET /api/state HTTP/1.1\r\n" + host, timeout=120)[0], 408)
    checks.equal("and the server goes on", serve.request("GET", "/api/state").status, 200)


def second_server_refused(checks, serve):
    """The port is held for the first server alone (SO_EXCLUSIVEADDRUSE)."""
    second = subprocess.run(serve.command("COM1", "127.0.0.1:" + serve.port, ()), cwd=serve.work.path,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    checks.equal("a second kt7.exe serve on the same port ends with 3", second.returncode, 3)
    checks.check("and says why", b"cannot listen on 127.0.0.1:" + serve.port.encode() in second.stderr,
                 second.stderr)
    checks.equal("the first still answers", serve.request("GET", "/api/state").status, 200)


def windows_path(path):
    """A Linux path as Wine's programs see it (drive Z:)."""
    return "Z:" + path.replace("/", "\\")


def read_on_the_page(checks, browser, serve, sim):
    """Read, the wrong file refused and the buffer kept: the Linux page test's own step."""
    browser_test.read_and_refuse_a_wrong_file(checks, browser, serve, serve.work)
    checks.equal("the page's controller column is the controller",
                 [row["controller"]["value"] for row in serve.state()["slots"]], parameter_values(sim.memory_file()))


def confirmed_write(checks, browser, serve, sim, work):
    """A file with changed slots, Write, the question and nothing sent before it is confirmed, then the write."""
    before = parameter_values(sim.memory_file())
    values = list(before)
    for address, value in CHANGED.items():
        values[address] = value
    changed = work.file("customer.txt")
    with open(changed, "wb") as out:
        out.write(parameter_file(values, [row["name"] for row in serve.state()["slots"]]))
    choose_file(browser, changed)
    wait_until(lambda: highlighted(browser) == sorted(CHANGED), 60, "the highlights")
    checks.equal("exactly the changed slots are highlighted", highlighted(browser), sorted(CHANGED))

    browser.find_element(By.ID, "write").click()
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open"), 30, "the question")
    listed = [int(row.get_attribute("data-address"))
              for row in browser.find_elements(By.CSS_SELECTOR, "#ask-body tr[data-address]")]
    checks.equal("the question lists exactly the changed slots", listed, sorted(CHANGED))
    question = browser.find_element(By.ID, "ask-body").text
    backup_folder = windows_path(os.path.realpath(work.path))
    checks.check("and the backup's full Windows folder and name form", backup_folder in question and
                 "kt7-backup-COM1-YYYYMMDD-HHMMSS.txt" in question, question)
    time.sleep(2)
    checks.check("nothing is sent before the write is confirmed", b"W" not in sim.trace_bytes())
    click_transfer(browser, "ask-ok")
    checks.equal("Write finishes", wait_for_transfer(browser, "write", 600), "write ok")
    checks.equal("only the changed slots went on the wire", sorted(a for a, _ in sim.writes()), sorted(CHANGED))
    checks.equal("the controller holds the file", parameter_values(sim.memory_file()), values)
    checks.check("the page says it in words", message(browser).startswith("Write finished: 3 slots written"),
                 message(browser))
    backups = [name for name in os.listdir(work.path) if name.startswith("kt7-backup-COM1-")]
    checks.equal("one backup, in the folder kt7.exe serve was started in", len(backups), 1)
    if backups:
        with open(work.file(backups[0]), "rb") as backup:
            checks.equal("the backup is the controller before the write", parameter_values(backup.read()), before)
    artefacts = os.environ.get("KT7_ARTEFACTS", work.path)
    os.makedirs(artefacts, exist_ok=True)
    browser.save_screenshot(os.path.join(artefacts, "wine-bench-page.png"))


def ctrl_c_during_read(checks, serve, sim):
    """The console event stops a running read after the slot in progress; kt7.exe says so and ends with 0."""
    replies = []

    def read():
        try:
            replies.append(serve.post("/api/read"))
        except OSError as error:  # the server went away under the read
            print("the read: " + str(error))

    def under_way():
        progress = serve.request("GET", "/api/progress").json()
        return progress["running"] and 0 < progress["done"] < progress["total"] - 8

    asked_before = sim.trace_bytes().count(b"R")
    reader = threading.Thread(target=read)
    reader.start()
    wait_until(under_way, 60, "the read to be under way")
    serve.ctrl_c()
    reader.join(timeout=300)
    answer = replies[0].json() if replies else {}
    checks.check("the read answers that it stopped early", "read cancelled after" in answer.get("message", ""),
                 answer)
    checks.check("it asked the controller for fewer than 64 slots",
                 sim.trace_bytes().count(b"R") - asked_before < 64)
    checks.equal("then kt7.exe ends, with 0", serve.ended(60), 0)
    said = serve.error_text()
    checks.check("having said that it waits for the slot in progress, and what was done",
                 "waiting for the slot in progress" in said and "read: read cancelled after" in said, said)


def run(checks, work):
    # At the line's own pace, as a controller answers.
    sim = Sim(work, "--baud", "1200")
    try:
        serve = WineServe(work, "COM1")
        try:
            access_rules(checks, serve)
            limits(checks, serve)
            second_server_refused(checks, serve)
            browser = browser_test.start_browser(work.file("browser-profile"))
            try:
                read_on_the_page(checks, browser, serve, sim)
                confirmed_write(checks, browser, serve, sim, work)
            finally:
                browser.quit()
            ctrl_c_during_read(checks, serve, sim)
        finally:
            serve.stop()
    finally:
        sim.stop()


if __name__ == "__main__":
    checks = Checks()
    run(checks, GivenFolder(os.environ["KT7_WORK"]))
    sys.exit(1 if checks.failures else 0)
