"""The bench page in headless Chromium on kt7 serve and kt7-sim: Read, 64
rows, a file with three changed slots, exactly those three highlighted, Write
with a progress bar that moves and finishes. Keeps a screenshot of the page
after the write in KT7_ARTEFACTS. Exits 77 (skipped) without a browser."""
import os
import shutil
import sys
import tempfile
import time

from bench_harness import Checks, WorkFolder, bench, parameter_file, wait_until

CHANGED = {6: 95, 23: 2048, 55: 160}
SKIPPED = 77

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIPPED)


def find_program(*names):
    for name in names:
        path = shutil.which(name) or (name if os.path.exists(name) else None)
        if path:
            return path
    return None


def start_browser(profile):
    browser = find_program("chromium", "/usr/lib/chromium/chromium", "chromium-browser", "google-chrome")
    driver = find_program("chromedriver", "/usr/lib/chromium/chromedriver")
    if not browser or not driver:
        print("skipped: chromium or chromium-driver is not installed")
        sys.exit(SKIPPED)
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1360,1800",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    # A container's small /dev/shm would end the renderer; its memory goes to /tmp instead.
    options.add_argument("--disable-dev-shm-usage")
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


def page_value(browser, script):
    return browser.execute_script("return " + script)


def wait_for_transfer(browser, name, seconds):
    wait_until(lambda: page_value(browser, "document.body.dataset.lastTransfer || ''").startswith(name), seconds,
               "the page to finish its " + name)
    return page_value(browser, "document.body.dataset.lastTransfer")


def highlighted(browser):
    return sorted(int(row.get_attribute("data-address")) for row in browser.find_elements(By.CSS_SELECTOR,
                                                                                        "#rows tr.differs"))


def watch_write(browser, seconds):
    """The progress bar's (value, max) pairs from the click to the end of the write."""
    seen = []
    browser.execute_script("delete document.body.dataset.lastTransfer")
    browser.find_element(By.ID, "write").click()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen.append(tuple(page_value(browser, "[document.getElementById('progress').value, "
                                              "document.getElementById('progress').max]")))
        if page_value(browser, "document.body.dataset.lastTransfer || ''"):
            break
        time.sleep(0.1)
    seen.append(tuple(page_value(browser, "[document.getElementById('progress').value, "
                                          "document.getElementById('progress').max]")))
    return seen


def run(checks, work, artefacts):
    # Slow replies, so that the progress bar has time to move.
    with bench(work, "--gap", "60") as (sim, serve):
        profile = tempfile.mkdtemp(prefix="kt7-browser-profile-")
        browser = start_browser(profile)
        try:
            browser.get(serve.url)
            wait_until(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#rows tr")) == 64, 60, "the table")
            browser.find_element(By.ID, "read").click()
            checks.equal("Read finishes", wait_for_transfer(browser, "read", 300), "read ok")
            checks.equal("the table has 64 rows", len(browser.find_elements(By.CSS_SELECTOR, "#rows tr")), 64)
            checks.equal("nothing is highlighted after a read", highlighted(browser), [])

            state = serve.state()
            values = [row["controller"]["value"] for row in state["slots"]]
            for address, value in CHANGED.items():
                values[address] = value
            customer = work.file("customer.txt")
            with open(customer, "wb") as out:
                out.write(parameter_file(values, [row["name"] for row in state["slots"]]))
            chooser = browser.find_element(By.ID, "file-input")
            browser.execute_script("arguments[0].hidden = false", chooser)
            chooser.send_keys(customer)
            browser.execute_script("arguments[0].hidden = true", chooser)
            wait_until(lambda: "loaded" in browser.find_element(By.ID, "message").text, 60, "the file to load")
            wait_until(lambda: highlighted(browser) == sorted(CHANGED), 30, "the highlights")
            checks.equal("exactly the three changed slots are highlighted", highlighted(browser), sorted(CHANGED))
            os.makedirs(artefacts, exist_ok=True)
            browser.save_screenshot(os.path.join(artefacts, "bench-page-loaded.png"))

            seen = watch_write(browser, 600)
            checks.equal("Write finishes", page_value(browser, "document.body.dataset.lastTransfer"), "write ok")
            between = {value for value, top in seen if 0 < value < top}
            checks.check("the progress bar moves", len(between) >= 3, seen)
            checks.check("and finishes full", seen[-1][0] == seen[-1][1] and seen[-1][0] > 0, seen[-1])
            checks.equal("only the three slots went on the wire", sorted(a for a, _ in sim.writes()), sorted(CHANGED))
            checks.equal("nothing is highlighted after the write", highlighted(browser), [])
            message = browser.find_element(By.ID, "message").text
            checks.check("the page says it in words", message.startswith("Write finished: 3 slots written"), message)
            browser.refresh()
            wait_until(lambda: browser.find_element(By.ID, "message").text == message, 60, "the reloaded page")
            checks.equal("a reloaded page still says how the write ended",
                         browser.find_element(By.ID, "message").text, message)
            shot = os.path.join(artefacts, "bench-page-after-write.png")
            checks.check("a screenshot is kept", browser.save_screenshot(shot) and os.path.getsize(shot) > 0, shot)
        finally:
            browser.quit()
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    checks = Checks()
    folder = WorkFolder()
    try:
        run(checks, folder, os.environ.get("KT7_ARTEFACTS", os.path.join(os.getcwd(), "test-artefacts")))
    finally:
        folder.remove()
    sys.exit(1 if checks.failures else 0)
