"""kt7 serve on kt7-sim for the tests: the simulator on a pseudo-terminal, the
server on a free loopback port, and requests with any headers a test needs.
Needs KT7_BIN (the built programs)."""
import contextlib
import sys
import http.client
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

KT7_BIN = os.environ["KT7_BIN"]
KT7 = os.path.join(KT7_BIN, "kt7")


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


class WorkFolder:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kt7-serve-test-")

    def file(self, name):
        return os.path.join(self.path, name)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Sim:
    """kt7-sim serving WORK/ttyKT7, its memory in nvram.txt, its input in trace.bin."""

    def __init__(self, work, *options):
        self.link = work.file("ttyKT7")
        self.nvram = work.file("nvram.txt")
        self.trace = work.file("trace.bin")
        self.output = open(work.file("sim.out"), "ab")
        if not os.path.exists(self.nvram):
            # A first run saves the simulator's delivery state when it ends, so
            # that the tests know what the controller holds before they start.
            self.start([])
            self.stop()
            self.output = open(work.file("sim.out"), "ab")
        self.start(["--trace", self.trace, *options])

    def start(self, options):
        # KT7_SIM_EXTRA: options for every simulator, as tests/lib/sim.sh takes them.
        extra = os.environ.get("KT7_SIM_EXTRA", "").split()
        command = [os.path.join(KT7_BIN, "kt7-sim"), "--link", self.link, "--nvram", self.nvram, *options, *extra]
        self.process = subprocess.Popen(command, stdout=self.output, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        try:
            wait_until(lambda: os.path.exists(self.link), 20, "the kt7-sim link")
        except AssertionError:
            self.stop()
            raise

    def restart(self, *options):
        """The adapter unplugged and plugged in again: the simulator ends and
        comes back on the same link, with the memory it saved."""
        self.stop()
        self.output = open(os.path.join(os.path.dirname(self.link), "sim.out"), "ab")
        self.start(["--trace", self.trace, *options])

    def trace_bytes(self):
        with open(self.trace, "rb") as trace:
            return trace.read()

    def writes(self):
        """(address, value) of every write command the controller received."""
        return [(int(a), int(v)) for a, v in re.findall(rb"W *(\d+) +(-?\d+)[\r\n]", self.trace_bytes())]

    def memory_file(self):
        with open(self.nvram, "rb") as memory:
            return memory.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.output.close()


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)


class Serve:
    """kt7 serve PORT --listen 127.0.0.1:0 in the work folder; the address it prints."""

    def __init__(self, work, port, *options, listen="127.0.0.1:0"):
        self.work = work
        self.errors = open(work.file("serve.err"), "wb")
        # The service record of a test lives in its work folder, never in the user's data folder.
        environment = dict(os.environ, KT7_RECORD=os.environ.get("KT7_RECORD") or work.file("record.sqlite"))
        self.process = subprocess.Popen(self.command(port, listen, options), cwd=work.path, stdout=subprocess.PIPE,
                                        stderr=self.errors, stdin=subprocess.DEVNULL, env=environment)
        try:
            self.read_address()
        except AssertionError:
            self.stop()
            raise

    def command(self, port, listen, options):
        return [KT7, "serve", port, "--listen", listen, *options]

    def read_address(self):
        """The page's address (its opening code good for one visit) and the API token."""
        self.printed = []
        self.url = self.token = None
        for line in self.process.stdout:
            text = line.decode()
            self.printed.append(text)
            if text.startswith("http://"):
                self.url = text.strip()
            found = re.match(r"API clients send the header X-KT7-Token: ([0-9a-f]{64})$", text.strip())
            if found:
                self.token = found.group(1)
                break
        if self.url is None or self.token is None:
            raise AssertionError("kt7 serve printed no address: " + "".join(self.printed) + self.error_text())
        found = re.match(r"http://([^/]+)/\?token=([0-9a-f]{64})$", self.url)
        if not found:
            raise AssertionError("an address of another shape: " + self.url)
        self.host, self.opening = found.group(1), found.group(2)
        self.address, self.port = self.host.rsplit(":", 1)

    def error_text(self):
        self.errors.flush()
        with open(self.work.file("serve.err"), "r", errors="replace") as errors:
            return errors.read()

    def request(self, method, path, body=None, headers=None, token=True, host=None, timeout=300, version=None):
        """Sends exactly the headers given, Host, the token and the version
        header aside. A changing request names the table version as it stands
        unless the test gives one (False: none)."""
        if version is None and method != "GET":
            version = self.request("GET", "/api/progress").json().get("version", False)
        connection = http.client.HTTPConnection(self.address, int(self.port), timeout=timeout)
        try:
            connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            connection.putheader("Host", host if host is not None else self.host)
            if token:
                connection.putheader("X-KT7-Token", self.token if token is True else token)
            if version is not None and version is not False:
                connection.putheader("X-KT7-Version", str(version))
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            data = body.encode() if isinstance(body, str) else body
            connection.putheader("Content-Length", str(len(data or b"")))
            connection.endheaders(data)
            response = connection.getresponse()
            return Reply(response.status, dict(response.getheaders()), response.read())
        finally:
            connection.close()

    def post(self, path, document=None, headers=None, **options):
        return self.request("POST", path, json.dumps(document if document is not None else {}),
                            {"Content-Type": "application/json", **(headers or {})}, **options)

    def write(self, include_clock=False, **options):
        """A write of the slots the table shows as differing, as the page confirms it."""
        state = self.state()
        return self.post("/api/write", write_request(state, include_clock), version=state["version"], **options)

    def state(self):
        reply = self.request("GET", "/api/state")
        assert reply.status == 200, reply.body
        return reply.json()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=120)
        self.process.stdout.close()
        self.errors.close()
        return self.process.returncode


@contextlib.contextmanager
def bench(work, *sim_options):
    """kt7 serve on a kt7-sim started with these options; both end with the block."""
    sim = Sim(work, *sim_options)
    try:
        serve = Serve(work, sim.link)
        try:
            yield sim, serve
        finally:
            serve.stop()
    finally:
        sim.stop()


def write_request(state, include_clock=False):
    """The write of each slot the table shows as differing, with the value shown."""
    slots = [{"address": row["address"], "value": row["buffer"]["value"]} for row in state["slots"]
             if row["differs"] and (include_clock or not row["clock"])]
    return {"includeClock": include_clock, "slots": slots}


def column(state, name):
    return [None if row[name] is None else row[name]["value"] for row in state["slots"]]


def parameter_values(text):
    """The 64 values of a parameter file as the tools write it."""
    return [int(line[:5]) for line in text.decode().split("\r\n")[:64]]


def parameter_file(values, names):
    return "".join("%5d  %3d  %s\r\n" % (value, address, name)
                   for address, (value, name) in enumerate(zip(values, names))).encode()


class Checks:
    """Collects failures, so that one run tells all that is wrong."""

    def __init__(self):
        self.failures = 0

    def check(self, label, condition, detail=""):
        if condition:
            print("ok: " + label)
        else:
            self.failures += 1
            print("FAIL: " + label + (": " + str(detail) if detail else ""))

    def equal(self, label, actual, expected):
        self.check(label, actual == expected, "%r, expected %r" % (actual, expected))


def run_case(namespace, script):
    """Runs the case named on the command line among the case_ functions of
    the namespace, in a work folder of its own; exits 1 when a check failed."""
    cases = {name[len("case_"):]: function for name, function in namespace.items() if name.startswith("case_")}
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        sys.exit("usage: " + script + " " + "|".join(cases))
    checks = Checks()
    folder = WorkFolder()
    try:
        cases[sys.argv[1]](checks, folder)
    finally:
        folder.remove()
    sys.exit(1 if checks.failures else 0)


def run_with_artefacts(run):
    """run(checks, work, artefacts) in a work folder of its own, its pictures
    kept in KT7_ARTEFACTS; exits 1 when a check failed."""
    checks = Checks()
    folder = WorkFolder()
    try:
        run(checks, folder, os.environ.get("KT7_ARTEFACTS", os.path.join(os.getcwd(), "test-artefacts")))
    finally:
        folder.remove()
    sys.exit(1 if checks.failures else 0)
