"""kt7.exe serve under Wine, driven from the Linux side: the access rules over
loopback, a second server on its port refused, the bench page in headless Chromium (Read, a loaded file, Write),
and Ctrl-C (a console event under Wine) that lets a running read finish.
Run by wine_e2e.sh (case serve) in its work folder, whose Wine prefix maps
COM1 to WORK/ttyKT7. Needs KT7_BIN (kt7-sim), KT7_WINE (the Wine loader),
KT7_EXE (kt7.exe) and KT7_WORK."""
import os
import signal
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

from bench_harness import Checks, Serve, Sim, WorkFolder, parameter_file, parameter_values, wait_until  # noqa: E402
import browser_test  # noqa: E402  (exits 77 without Selenium)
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
    checks.equal("with the token the API answers", serve.request("GET", "/api/state").status, 200)
    checks.equal("without the token it refuses", serve.request("GET", "/api/state", token=False).status, 403)
    checks.equal("a wrong token is refused", serve.request("GET", "/api/state", token="0" * 64).status, 403)
    checks.equal("another Host is refused (DNS rebinding)",
                 serve.request("GET", "/api/state", host="attacker.example:" + serve.port).status, 403)
    checks.equal("another Origin is refused", serve.request("GET", "/api/state",
                                                            headers={"Origin": "http://attacker.example"}).status, 403)
    page = serve.request("GET", "/?token=" + serve.token, token=False)
    checks.equal("the page comes with its token", page.status, 200)
    checks.check("and with its security headers", "frame-ancestors 'none'" in
                 page.headers.get("Content-Security-Policy", ""), page.headers)
    checks.equal("the page without the token is refused", serve.request("GET", "/", token=False).status, 403)


def second_server_refused(checks, serve):
    """The port is held for the first server alone (SO_EXCLUSIVEADDRUSE)."""
    second = subprocess.run(serve.command("COM1", "127.0.0.1:" + serve.port, ()), cwd=serve.work.path,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    checks.equal("a second kt7.exe serve on the same port ends with 3", second.returncode, 3)
    checks.check("and says why", b"cannot listen on 127.0.0.1:" + serve.port.encode() in second.stderr,
                 second.stderr)
    checks.equal("the first still answers", serve.request("GET", "/api/state").status, 200)


def load_file(browser, path):
    chooser = browser.find_element(By.ID, "file-input")
    browser.execute_script("arguments[0].hidden = false", chooser)
    chooser.send_keys(path)
    browser.execute_script("arguments[0].hidden = true", chooser)


def message(browser):
    return browser.find_element(By.ID, "message").text


def page_steps(checks, work, sim, serve, browser):
    """Read, load a changed file, Write: each step as the technician takes it."""
    browser.get(serve.url)
    wait_until(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#rows tr")) == 64, 60, "the table")
    browser.find_element(By.ID, "read").click()
    checks.equal("Read finishes", browser_test.wait_for_transfer(browser, "read", 300), "read ok")
    before = parameter_values(sim.memory_file())
    state = serve.state()
    checks.equal("the page's controller column is the controller",
                 [row["controller"]["value"] for row in state["slots"]], before)
    checks.equal("nothing is highlighted after the read", browser_test.highlighted(browser), [])

    values = list(before)
    for address, value in CHANGED.items():
        values[address] = value
    changed = work.file("customer.txt")
    with open(changed, "wb") as out:
        out.write(parameter_file(values, [row["name"] for row in state["slots"]]))
    load_file(browser, changed)
    wait_until(lambda: "loaded" in message(browser), 60, "the file to load")
    wait_until(lambda: browser_test.highlighted(browser) == sorted(CHANGED), 30, "the highlights")
    checks.equal("exactly the changed slots are highlighted", browser_test.highlighted(browser), sorted(CHANGED))

    seen = browser_test.watch_write(browser, 600)
    checks.equal("Write finishes", browser_test.page_value(browser, "document.body.dataset.lastTransfer"),
                 "write ok")
    checks.check("the progress bar moved", len({value for value, top in seen if 0 < value < top}) >= 3, seen)
    checks.equal("only the changed slots went on the wire", sorted(a for a, _ in sim.writes()), sorted(CHANGED))
    after = parameter_values(sim.memory_file())
    checks.equal("the controller holds the file", after, values)
    checks.check("the page says it in words", message(browser).startswith("Write finished: 3 slots written"),
                 message(browser))
    backups = [name for name in os.listdir(work.path) if name.startswith("kt7-backup-COM1-")]
    checks.equal("one backup, in the server's folder", len(backups), 1)
    if backups:
        with open(work.file(backups[0]), "rb") as backup:
            checks.equal("the backup is the controller before the write", parameter_values(backup.read()), before)
    os.makedirs(os.environ.get("KT7_ARTEFACTS", work.path), exist_ok=True)
    browser.save_screenshot(os.path.join(os.environ.get("KT7_ARTEFACTS", work.path), "wine-bench-page.png"))


def ctrl_c_during_read(checks, serve):
    """The console event stops the server only once the read under way is done."""
    replies = []

    def read():
        try:
            replies.append(serve.post("/api/read"))
        except OSError as error:  # the server went away under the read
            replies.append(None)
            print("the read: " + str(error))

    reader = threading.Thread(target=read)
    reader.start()
    def under_way():
        progress = serve.request("GET", "/api/progress").json()
        return progress["running"] and 0 < progress["done"] < progress["total"] - 8

    wait_until(under_way, 60, "the read to be under way")
    serve.ctrl_c()
    reader.join(timeout=300)
    answer = replies[0] if replies else None
    checks.check("the read under way finishes", answer is not None and answer.status == 200 and answer.json()["ok"],
                 answer and answer.body)
    checks.equal("then kt7.exe ends, with 0", serve.ended(60), 0)


def run(checks, work):
    # At the line's own pace, as a controller answers.
    sim = Sim(work, "--baud", "1200")
    try:
        serve = WineServe(work, "COM1")
        try:
            access_rules(checks, serve)
            second_server_refused(checks, serve)
            profile = work.file("browser-profile")
            browser = browser_test.start_browser(profile)
            try:
                page_steps(checks, work, sim, serve, browser)
            finally:
                browser.quit()
            ctrl_c_during_read(checks, serve)
        finally:
            serve.stop()
    finally:
        sim.stop()


if __name__ == "__main__":
    checks = Checks()
    run(checks, GivenFolder(os.environ["KT7_WORK"]))
    sys.exit(1 if checks.failures else 0)
