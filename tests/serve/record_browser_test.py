"""The bench page's record panel in headless Chromium, on kt7 serve, kt7-sim and
a real SQLite file: a write with the Write dialog's note, the panel's
records, a record compared with the table, a slot's story as a chart, a put
back through the same Write dialog that sends exactly the slots that differ,
and a transfer while another program holds the record locked. Keeps a
screenshot of the panel at 1024 pixels in KT7_ARTEFACTS. Exits 77 (skipped)
without a browser."""
import os
import shutil
import sqlite3
import tempfile

from bench_harness import Serve, Sim, column, parameter_file, run_with_artefacts, wait_until
from browser_test import choose_file, click_transfer, message, page_value, start_browser, wait_for_transfer

from selenium.webdriver.common.by import By

CHANGED = {6: 95, 23: 2048, 55: 160}


# Each in one script: the panel redraws its rows whenever a transfer ends.
def rows_of(browser, selector, attribute):
    return browser.execute_script("return Array.from(document.querySelectorAll(arguments[0]))"
                                  ".map((row) => Number(row.getAttribute(arguments[1])))", selector, attribute)


def record_rows(browser):
    return rows_of(browser, "#record-rows tr", "data-record")


def record_cells(browser, number):
    return browser.execute_script("return Array.from(document.querySelectorAll("
                                  "`#record-rows tr[data-record='${arguments[0]}'] td`))"
                                  ".map((cell) => cell.textContent).slice(0, 7)", number)


def click_record_button(browser, number, text):
    clicked = browser.execute_script("const button = Array.from(document.querySelectorAll("
                                     "`#record-rows tr[data-record='${arguments[0]}'] button`))"
                                     ".find((b) => b.textContent === arguments[1]);"
                                     "if (button) button.click(); return !!button", number, text)
    assert clicked, "no %s button for record %d" % (text, number)


def confirm_write(browser, note, shot=None):
    wait_until(lambda: page_value(browser, "document.getElementById('ask').open"), 30, "the Write dialog")
    listed = rows_of(browser, "#ask-body tr[data-address]", "data-address")
    browser.find_element(By.ID, "write-note").send_keys(note)
    if shot:
        browser.save_screenshot(shot)
    click_transfer(browser, "ask-ok")
    return listed


def write_a_file_with_a_note(checks, browser, serve, work):
    browser.get(serve.url)
    wait_until(lambda: len(browser.find_elements(By.CSS_SELECTOR, "#rows tr")) == 64, 60, "the table")
    click_transfer(browser, "read")
    checks.equal("Read finishes", wait_for_transfer(browser, "read", 300), "read ok")
    state = serve.state()
    values = column(state, "controller")
    for address, value in CHANGED.items():
        values[address] = value
    customer = work.file("customer.txt")
    with open(customer, "wb") as out:
        out.write(parameter_file(values, [row["name"] for row in state["slots"]]))
    choose_file(browser, customer)
    wait_until(lambda: "loaded" in message(browser), 60, "the file to load")
    browser.find_element(By.ID, "write").click()
    checks.equal("the Write dialog lists the file's slots", confirm_write(browser, "new motor"), sorted(CHANGED))
    checks.equal("Write finishes", wait_for_transfer(browser, "write", 300), "write ok")
    return column(state, "controller")


def look_at_the_panel(checks, browser, artefacts):
    browser.find_element(By.CSS_SELECTOR, "#record-panel summary").click()
    wait_until(lambda: record_rows(browser) == [2, 1], 30, "the panel's records")
    cells = record_cells(browser, 2)
    checks.check("a record shows who, what, how many slots changed and the note",
                 cells[2:4] == ["anna", "write"] and cells[5:7] == ["3", "new motor"], cells)
    click_record_button(browser, 1, "Compare")
    wait_until(lambda: browser.find_elements(By.CSS_SELECTOR, "#record-compare h3"), 30, "the comparison")
    checks.equal("a record compared with the table: the slots the write changed",
                 rows_of(browser, "#record-compare tr[data-address]", "data-address"), sorted(CHANGED))
    story_slot = browser.find_element(By.ID, "story-slot")
    story_slot.clear()
    story_slot.send_keys("23")
    browser.find_element(By.ID, "story-show").click()
    wait_until(lambda: browser.find_elements(By.CSS_SELECTOR, "svg.story-chart circle"), 30, "the slot's chart")
    marks = [(mark.get_attribute("data-record"), "changed" in mark.get_attribute("class"))
             for mark in browser.find_elements(By.CSS_SELECTOR, "svg.story-chart circle")]
    checks.equal("the slot's story: a mark a record, the write marked as a change", marks,
                 [("1", False), ("2", True)])
    browser.set_window_size(1024, 1000)
    sizes = page_value(browser, "[document.documentElement.scrollWidth, document.documentElement.clientWidth, "
                                "document.getElementById('table-wrap').scrollWidth, "
                                "document.getElementById('table-wrap').clientWidth, "
                                "document.querySelector('svg.story-chart').getBoundingClientRect().width, "
                                "document.getElementById('record-list-wrap').scrollWidth, "
                                "document.getElementById('record-list-wrap').clientWidth]")
    checks.check("no horizontal scroll at 1024 px, the chart at least 600 px wide",
                 sizes[0] <= sizes[1] and sizes[2] <= sizes[3] and sizes[4] >= 600 and sizes[5] <= sizes[6], sizes)
    squeezed = page_value(browser, "Array.from(document.querySelectorAll('#records th'))"
                                   ".filter((th) => th.scrollWidth > th.clientWidth).map((th) => th.textContent)")
    outcome = page_value(browser, "document.querySelector('#records th:nth-child(5)').getBoundingClientRect().width")
    checks.check("each heading of the records fits, the outcome at least 180 px wide", not squeezed and outcome >= 180,
                 (squeezed, outcome))
    browser.execute_script("document.getElementById('record-panel').scrollIntoView()")
    shot = os.path.join(artefacts, "bench-page-record-panel-1024.png")
    checks.check("a screenshot of the panel is kept", browser.save_screenshot(shot) and os.path.getsize(shot) > 0)
    browser.execute_script("document.getElementById('story').scrollIntoView()")
    browser.save_screenshot(os.path.join(artefacts, "bench-page-slot-story-1024.png"))
    browser.set_window_size(1360, 1000)


def put_back_the_first_record(checks, browser, sim, delivery, artefacts):
    written_before = len(sim.writes())
    click_record_button(browser, 1, "Put back…")
    listed = confirm_write(browser, "back to the delivery values",
                           os.path.join(artefacts, "bench-page-put-back-question.png"))
    checks.equal("put back asks in the same Write dialog, for the slots that differ", listed, sorted(CHANGED))
    checks.equal("and writes", wait_for_transfer(browser, "write", 300), "write ok")
    checks.equal("exactly those slots go on the wire, with the record's values", sim.writes()[written_before:],
                 [(address, delivery[address]) for address in sorted(CHANGED)])
    wait_until(lambda: record_rows(browser) == [3, 2, 1], 30, "the new record in the panel")
    cells = record_cells(browser, 3)
    checks.check("the panel shows it as a restore of the record, with its note",
                 cells[3] == "restore of @1" and cells[6] == "back to the delivery values", cells)


def verify_while_locked(checks, browser, record_path):
    holder = sqlite3.connect(record_path, isolation_level=None)
    try:
        holder.execute("BEGIN EXCLUSIVE")
        click_transfer(browser, "verify")
        checks.equal("a verify while the record is locked still verifies",
                     wait_for_transfer(browser, "verify", 300), "verify ok")
        checks.check("and the page says it was not recorded, and why",
                     message(browser).endswith("this transfer was not recorded: " + record_path +
                                               " is locked by another program"), message(browser))
    finally:
        holder.close()
    checks.equal("no record was made for it", record_rows(browser), [3, 2, 1])


def run(checks, work, artefacts):
    os.makedirs(artefacts, exist_ok=True)
    record_path = work.file("service.sqlite")
    sim = Sim(work)
    serve = Serve(work, sim.link, "--record", record_path, "--by", "anna")
    profile = tempfile.mkdtemp(prefix="kt7-browser-profile-")
    browser = start_browser(profile)
    try:
        delivery = write_a_file_with_a_note(checks, browser, serve, work)
        look_at_the_panel(checks, browser, artefacts)
        put_back_the_first_record(checks, browser, sim, delivery, artefacts)
        verify_while_locked(checks, browser, record_path)
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)
        serve.stop()
        sim.stop()


if __name__ == "__main__":
    run_with_artefacts(run)
