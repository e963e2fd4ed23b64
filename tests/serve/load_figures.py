"""Figures for scripts/bench-serve-load: the wall time of the page's Read on
kt7-sim paced like the real line, idle and while CLIENTS programs poll
/api/state as fast as it answers, and the ratio. Needs KT7_BIN."""
import multiprocessing
import sys
import threading
import time

from bench_harness import Serve, Sim, WorkFolder


def timed_read(serve):
    """Seconds of the Read that got in: one turned away at the connection cap
    (503, at once) is asked again."""
    while True:
        progress = serve.request("GET", "/api/progress")
        if progress.status != 200:
            continue
        started = time.monotonic()
        reply = serve.post("/api/read", version=progress.json()["version"])
        if reply.status != 503:
            break
    if reply.status != 200 or not reply.json()["ok"]:
        sys.exit("bench-serve-load: the read failed: %r" % reply.body)
    return time.monotonic() - started


def poll_until(serve, stop, answered):
    while not stop.is_set():
        if serve.request("GET", "/api/state", timeout=60).status == 200:
            with answered.get_lock():
                answered.value += 1


def poller_process(serve, clients, stop, answered):
    threads = [threading.Thread(target=poll_until, args=(serve, stop, answered)) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def read_under_load(serve, clients):
    """The pollers in processes of 5 clients each, so that the clients' own
    interpreter lock does not hold them back."""
    stop = multiprocessing.Event()
    answered = multiprocessing.Value("l", 0)
    sizes = [5] * (clients // 5) + ([clients % 5] if clients % 5 else [])
    processes = [multiprocessing.Process(target=poller_process, args=(serve, size, stop, answered))
                 for size in sizes]
    for process in processes:
        process.start()
    time.sleep(1)
    try:
        seconds = timed_read(serve)
        polls = answered.value
    finally:
        stop.set()
        for process in processes:
            process.join()
    return seconds, polls


def main():
    clients, runs = int(sys.argv[1]), int(sys.argv[2])
    work = WorkFolder()
    sim = Sim(work, "--baud", "1200")
    try:
        serve = Serve(work, sim.link)
        try:
            timed_read(serve)  # the line settles; the first read also opens it
            idle = sorted(timed_read(serve) for _ in range(runs))[runs // 2]
            loaded = sorted(read_under_load(serve, clients) for _ in range(runs))[runs // 2]
        finally:
            serve.stop()
    finally:
        sim.stop()
        work.remove()
    print("%-44s %8s" % ("Read of 64 slots at 1200 baud (median of %d)" % runs, "wall s"))
    print("%-44s %8.2f" % ("idle", idle))
    print("%-44s %8.2f  (%d answers to the pollers)" % ("while %d clients poll /api/state" % clients, *loaded))
    print("under load the Read takes %.3f x its idle time" % (loaded[0] / idle))


if __name__ == "__main__":
    main()
