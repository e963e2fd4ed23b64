"""The bench page in headless Chromium on kt7 serve and kt7-sim: Read, 64
rows, a wrong file refused, a file with three changed slots, exactly those
three highlighted, Write that asks first and sends nothing before it is
confirmed, a reload during the write that follows it to its end, a second tab
whose change the first one shows, and a Read that works after the simulator
was stopped and started again. Keeps screenshots at 1024 and 1920 pixels in
KT7_ARTEFACTS, each without a horizontal scroll bar. Exits 77 (skipped)
without a browser."""
import os
import re
import shutil
import sqlite3
import sys
import tempfile
import time

from bench_harness import bench, parameter_file, run_with_artefacts, wait_until

CHANGED = {6: 95, 23: 2048, 55: 160}
CLOCK = 49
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


def click_transfer(browser, button):
    browser.execute_script("delete document.body.dataset.lastTransfer")
    browser.find_element(By.ID, button).click()


def highlighted(browser):
    return sorted(int(row.get_attribute("data-address")) for row in browser.find_elements(By.CSS_SELECTOR,
                                                                                        "#rows tr.differs"))


def message(browser):
    return browser.find_element(By.ID, "message").text


def choose_file(browser, path):
    chooser = browser.find_element(By.ID, "file-input")
    browser.execute_script("arguments[0].hidden = false", chooser)
    chooser.send_keys(path)
    browser.execute_script("arguments[0].hidden = true", chooser)


def progress_bar(browser):
    return tuple(page_value(browser, "[document.getElementById('progress').value, "
                                     "document.getElementById('progress').max]"))


def controller_values(browser, addresses):
    return [page_value(browser, "document.querySelector('#rows tr[data-address=\"%d\"] td.controller .number')"
                                ".textContent" % address) for address in addresses]


def check_layout(checks, browser, artefacts, width):
    """A screenshot at this width, and no horizontal scroll bar on the page or its table."""
    browser.set_window_size(width, 1000)
    time.sleep(0.5)
    sizes = page_value(browser, "[document.documentElement.scrollWidth, document.documentElement.clientWidth, "
                                "document.getElementById('table-wrap').scrollWidth, "
                                "document.getElementById('table-wrap').clientWidth]")
    checks.check("no horizontal scroll at %d px" % width, sizes[0] <= sizes[1] and sizes[2] <= sizes[3], sizes)
    panel = page_value(browser, "document.getElementById('panel').getBoundingClientRect().bottom")
    checks.check("the buttons and the message take at most half the height at %d px" % width, panel < 500, panel)
    shot = os.path.join(artefacts, "bench-page-%d.png" % width)
    checks.check("a screenshot is kept at %d px" % width, browser.save_screenshot(shot) and os.path.getsize(shot) > 0)


def read_and_refuse_a_wrong_file(checks, browser, serve, work):
    browser.get(serve.url)
    wait_until(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#rows tr")) == 64, 60, "the table")
    checks.check("the token leaves the address bar", "token" not in browser.current_url, browser.current_url)
    checks.equal("an empty page says where to start", message(browser), "Read the controller or Load a file")
    checks.equal("and offers only Read and Load",
                 [b.text for b in browser.find_elements(By.CSS_SELECTOR, "#controls button")
                  if b.is_enabled() and b.is_displayed()],
                 ["Read", "Load file…"])
    click_transfer(browser, "read")
    checks.equal("Read finishes", wait_for_transfer(browser, "read", 300), "read ok")
    checks.equal("nothing is highlighted after a read", highlighted(browser), [])
    before = serve.state()["slots"]
    junk = work.file("notes.txt")
    with open(junk, "wb") as out:
        out.write(b"hello\nworld\n")
    choose_file(browser, junk)
    wait_until(lambda: "notes.txt" in message(browser), 60, "the refusal")
    checks.check("a wrong file is refused with the reason", "not a parameter file: 2 lines" in message(browser),
                 message(browser))
    checks.equal("and the buffer is as it was", serve.state()["slots"], before)


def load_and_confirm_the_write(checks, browser, serve, sim, work, artefacts):
    state = serve.state()
    values = [row["controller"]["value"] for row in state["slots"]]
    for address, value in CHANGED.items():
        values[address] = value
    values[CLOCK] += 1
    customer = work.file("customer %41.txt")  # a name the page must show as it is
    with open(customer, "wb") as out:
        out.write(parameter_file(values, [row["name"] for row in state["slots"]]))
    choose_file(browser, customer)
    wait_until(lambda: "loaded" in message(browser), 60, "the file to load")
    wait_until(lambda: highlighted(browser) == sorted(CHANGED), 30, "the highlights")
    checks.equal("exactly the three changed slots are highlighted", highlighted(browser), sorted(CHANGED))
    checks.equal("the file's name is shown as it is", browser.find_element(By.ID, "file-name").text,
                 "customer %41.txt")
    checks.equal("the page counts them, the clock apart", browser.find_element(By.ID, "differ-count").text,
                 "3 slots differ from the controller (and 1 clock slot)")
    browser.find_element(By.ID, "include-clock").click()
    checks.equal("the clock slot is pending only while ticked", highlighted(browser), sorted([*CHANGED, CLOCK]))
    browser.find_element(By.ID, "include-clock").click()
    for width in (1024, 1920):
        check_layout(checks, browser, artefacts, width)
    browser.set_window_size(1360, 1000)

    browser.find_element(By.ID, "write").click()
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open"), 30, "the question")
    listed = [int(row.get_attribute("data-address")) for row in browser.find_elements(By.CSS_SELECTOR,
                                                                                        "#ask-body tr[data-address]")]
    checks.equal("the question lists exactly the differing slots", listed, sorted(CHANGED))
    question = browser.find_element(By.ID, "ask-body").text
    checks.check("and the clock slot apart, left as it is", "Left as they are: the clock slot 49" in question,
                 question)
    checks.check("with the controller's and the new value in units, and the backup's folder and name form",
                 "→" in question and "kt7-backup-ttyKT7-YYYYMMDD-HHMMSS.txt" in question and
                 os.path.realpath(work.path) in question, question)
    checks.check("and no backup name before the backup is saved",
                 not re.search(r"kt7-backup-ttyKT7-\d{8}-\d{6}", question), question)
    browser.save_screenshot(os.path.join(artefacts, "bench-page-write-question.png"))
    time.sleep(2)
    checks.check("nothing is sent before the write is confirmed", b"W" not in sim.trace_bytes())
    click_transfer(browser, "ask-ok")


def follow_the_write_through_a_reload(checks, browser, serve, sim):
    seen = []
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline and (not seen or seen[-1][0] < 70):
        seen.append(progress_bar(browser))
        time.sleep(0.1)
    checks.check("the progress bar moves over the whole write", len({v for v, top in seen if 0 < v < top}) >= 3 and
                 seen[-1][1] == 64 + 3 + 64, seen[-3:])
    browser.refresh()
    wait_until(lambda: "write" in browser.find_element(By.ID, "progress-text").text, 60, "the resumed progress")
    checks.check("the reloaded page follows the write, its buttons off",
                 browser.find_element(By.ID, "read").get_attribute("disabled") is not None and
                 "running" in message(browser), message(browser))
    checks.equal("Write finishes", wait_for_transfer(browser, "write", 600), "write ok")
    checks.equal("and finishes full", progress_bar(browser), (64 + 3 + 64, 64 + 3 + 64))
    checks.equal("only the three slots went on the wire", sorted(a for a, _ in sim.writes()), sorted(CHANGED))
    checks.equal("the table shows the controller's new values", controller_values(browser, sorted(CHANGED)),
                 [str(CHANGED[a]) for a in sorted(CHANGED)])
    checks.equal("nothing is highlighted after the write", highlighted(browser), [])
    named = re.search(r"\(backup: ([^)]+)\)", message(browser))
    checks.check("the backup the page names is the file made, and listed", named and os.path.exists(named.group(1))
                 and [b["path"] for b in serve.state()["backups"]] == [named.group(1)], message(browser))
    checks.check("the page says it in words", message(browser).startswith("Write finished: 3 slots written") and
                 "the clock slot 49 was left as it is" in message(browser), message(browser))


def type_value(browser, serve, address, value):
    edit = browser.find_element(By.CSS_SELECTOR, "#rows tr[data-address='%d'] input.edit" % address)
    # As typed and left; keys reach a tab of a headless browser only while it has the focus.
    browser.execute_script("arguments[0].value = '%d'; arguments[0].dispatchEvent(new Event('change'))" % value,
                           edit)
    wait_until(lambda: serve.state()["slots"][address]["buffer"]["value"] == value, 30, "the edit")


def edit_in_another_tab(browser, serve, address, value):
    first = browser.current_window_handle
    browser.switch_to.new_window("tab")
    browser.get(serve.url)
    wait_until(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#rows tr")) == 64, 60, "the second tab")
    type_value(browser, serve, address, value)
    browser.close()
    browser.switch_to.window(first)


def shown_buffer(browser, address):
    return page_value(browser, "document.querySelector('#rows tr[data-address=\"%d\"] input.edit').value" % address)


def edit_in_a_second_tab(checks, browser, serve, sim):
    edit_in_another_tab(browser, serve, 6, 150)
    wait_until(lambda: shown_buffer(browser, 6) == "150", 30, "the first tab to show the edit")
    checks.check("the first tab shows the other tab's edit and says so", "changed elsewhere" in message(browser),
                 message(browser))

    # The first tab's Write question stays open while another tab changes the slot it lists.
    type_value(browser, serve, 6, 96)
    browser.find_element(By.ID, "write").click()
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open"), 30, "the question")
    writes = len(sim.writes())
    edit_in_another_tab(browser, serve, 6, 150)
    try:
        wait_until(lambda: not page_value(browser, "document.getElementById('ask').open"), 60, "the question to go")
    except AssertionError:
        click_transfer(browser, "ask-ok")  # as the technician would, 2.5 s later
        wait_for_transfer(browser, "write", 300)
    checks.check("a change in another tab closes the open question, with words",
                 "the table was changed in another window; look again" in message(browser), message(browser))
    checks.equal("and nothing is sent", sim.writes()[writes:], [])


def read_after_the_adapter_came_back(checks, browser, serve, sim):
    sim.stop()
    click_transfer(browser, "read")
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open"), 30, "the question")
    checks.check("Read over an unsent edit asks first", "not written" in browser.find_element(By.ID, "ask-body").text)
    browser.find_element(By.ID, "ask-ok").click()
    checks.equal("a read without the controller fails", wait_for_transfer(browser, "read", 300), "read failed")
    sim.restart()
    browser.find_element(By.ID, "ask-cancel")  # the dialog's buttons stay in the page
    confirm = browser.find_element(By.ID, "confirm-read")
    checks.check("beside Read, the choice to read each slot twice says why",
                 "flipped" in confirm.find_element(By.XPATH, "..").get_attribute("title"))
    confirm.click()
    click_transfer(browser, "read")
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open"), 30, "the question")
    browser.find_element(By.ID, "ask-ok").click()
    checks.equal("once it is back, Read works without a restart", wait_for_transfer(browser, "read", 300), "read ok")
    checks.equal("and the Read was sent as confirmed", serve.state()["outcome"].get("confirmed"), True)
    confirm.click()


def profile_bytes(profile):
    for folder, _, names in os.walk(profile):
        for name in names:
            try:
                with open(os.path.join(folder, name), "rb") as stored:
                    yield os.path.join(folder, name), stored.read()
            except OSError:
                pass


def token_left_in_no_profile_file(checks, profile, serve):
    """After the browser ended: its History database and every other file of
    the profile hold no API token, and the address it kept opens nothing."""
    history = os.path.join(profile, "Default", "History")
    with sqlite3.connect("file:%s?mode=ro" % history, uri=True) as database:
        urls = [row[0] for row in database.execute("SELECT url FROM urls")]
    checks.check("the History database lists the visit", any(serve.host in url for url in urls), urls)
    checks.check("and holds no usable token", not any(serve.token in url for url in urls), urls)
    holding = [path for path, content in profile_bytes(profile) if serve.token.encode() in content]
    checks.equal("no file of the profile holds the API token", holding, [])


def the_map_at_a_glance(checks, browser, serve, artefacts):
    """The 8 x 8 map at 1024 px: every slot a link to its row, what differs and what is flagged marked."""
    type_value(browser, serve, 5, 70000)
    browser.set_window_size(1024, 1000)
    wait_until(lambda: "unfit" in browser.find_element(By.CSS_SELECTOR, "#map-cells a[href='#slot-5']")
               .get_attribute("class"), 30, "the flagged slot in the map")
    links = browser.find_elements(By.CSS_SELECTOR, "#map-cells a")
    checks.equal("the map links each of the 64 slots to its row",
                 [link.get_attribute("href").rsplit("#", 1)[1] for link in links],
                 [row.get_attribute("id") for row in browser.find_elements(By.CSS_SELECTOR, "#rows tr")])
    marked = {name: sorted(int(link.text) for link in links if name in link.get_attribute("class").split())
              for name in ("differs", "unfit", "clock")}
    checks.equal("it marks the slots that differ, the flagged one and the clock", marked,
                 {"differs": [5], "unfit": [5], "clock": [49, 50]})
    box = page_value(browser, "document.getElementById('map').getBoundingClientRect().toJSON()")
    cell = page_value(browser, "document.querySelector('#map-cells a').getBoundingClientRect().toJSON()")
    checks.check("the map is in view at 1024 px, its cells big enough to read",
                 box["right"] <= 1024 and box["bottom"] < 400 and cell["width"] >= 20 and cell["height"] >= 14,
                 (box, cell))
    checks.check("the reason Write is off stands beside the table",
                 "Write is off: " in browser.find_element(By.ID, "write-off").text and
                 "not 70000" in browser.find_element(By.ID, "write-off").text,
                 browser.find_element(By.ID, "write-off").text)
    shot = os.path.join(artefacts, "bench-page-map-1024.png")
    checks.check("a screenshot of the map is kept",
                 browser.find_element(By.ID, "map").screenshot(shot) and os.path.getsize(shot) > 0)
    browser.save_screenshot(os.path.join(artefacts, "bench-page-flagged-1024.png"))
    browser.find_element(By.CSS_SELECTOR, "#map-cells a[href='#slot-60']").click()
    row = page_value(browser, "document.getElementById('slot-60').getBoundingClientRect().toJSON()")
    wrap = page_value(browser, "document.getElementById('table-wrap').getBoundingClientRect().toJSON()")
    checks.check("a cell takes the table to its row", wrap["top"] <= row["top"] and row["bottom"] <= wrap["bottom"],
                 (row, wrap))
    checks.check("without an address of its own", "#" not in browser.current_url, browser.current_url)


def put_the_backup_back(checks, browser, serve, sim):
    """The first write's backup goes back through the Write question."""
    backup = serve.state()["backups"][0]
    checks.equal("the first backup of a job is marked as the controller before", backup["holds"], "before")
    browser.find_element(By.CSS_SELECTOR, "#backups .backup[data-name='%s'] button.put-back" % backup["name"]).click()
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open"), 30, "the question")
    checks.check("over an unsent edit it asks first", "replaces the whole buffer" in
                 browser.find_element(By.ID, "ask-body").text)
    browser.find_element(By.ID, "ask-ok").click()
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open &&"
                                           "document.getElementById('ask-title').textContent.startsWith('Write')"),
               30, "the Write question")
    listed = [int(row.get_attribute("data-address")) for row in browser.find_elements(By.CSS_SELECTOR,
                                                                                        "#ask-body tr[data-address]")]
    checks.equal("then the Write question lists each slot the backup changes back", listed, sorted(CHANGED))
    writes = len(sim.writes())
    browser.find_element(By.ID, "ask-cancel").click()
    checks.equal("and sends nothing unless confirmed", sim.writes()[writes:], [])


def the_server_ended(checks, browser, serve):
    checks.equal("the printed address, which the history keeps, opens nothing any more",
                 serve.request("GET", "/?token=" + serve.opening, token=False).status, 403)
    serve.process.terminate()  # as Ctrl-C; the page goes on polling meanwhile
    try:
        wait_until(lambda: "does not answer" in message(browser), 30, "the page to notice")
    except AssertionError:
        pass
    checks.check("the page notices that kt7 serve ended", "kt7 serve does not answer" in message(browser),
                 message(browser))
    checks.equal("which ended with 0", serve.stop(), 0)


def run(checks, work, artefacts):
    os.makedirs(artefacts, exist_ok=True)
    # Slow replies, so that the progress bar has time to move.
    with bench(work, "--gap", "60") as (sim, serve):
        profile = tempfile.mkdtemp(prefix="kt7-browser-profile-")
        browser = start_browser(profile)
        try:
            read_and_refuse_a_wrong_file(checks, browser, serve, work)
            load_and_confirm_the_write(checks, browser, serve, sim, work, artefacts)
            follow_the_write_through_a_reload(checks, browser, serve, sim)
            browser.save_screenshot(os.path.join(artefacts, "bench-page-after-write.png"))
            edit_in_a_second_tab(checks, browser, serve, sim)
            read_after_the_adapter_came_back(checks, browser, serve, sim)
            the_map_at_a_glance(checks, browser, serve, artefacts)
            put_the_backup_back(checks, browser, serve, sim)
            the_server_ended(checks, browser, serve)
        finally:
            browser.quit()
        try:
            token_left_in_no_profile_file(checks, profile, serve)
        finally:
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    run_with_artefacts(run)
