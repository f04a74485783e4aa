"""Starting the programs under test and ending them by their PID, never by name."""
import os
import signal
import subprocess
import threading
import time


def start(command, cwd=None, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE):
    """Starts a program in its own session, so stop() can end it and anything it started by its PID."""
    return subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                            start_new_session=True)


def stop(proc, timeout=10):
    """Ends the process group the program leads (its PID) unless it has ended; returns the exit code."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    for stream in (proc.stdout, proc.stderr):
        if stream is not None:
            stream.close()
    return proc.returncode


def run_timed(command, cwd=None, env=None, timeout=300, check=True):
    """Runs a program to its end and returns its wall time in seconds. The wait blocks in waitpid: a wait with a
    timeout polls in growing sleeps (up to 50 ms in Python's subprocess), which rounds a short run up to the next
    poll, so the timeout is a timer instead, which ends the program's process group by its PID."""
    started = time.monotonic()
    proc = start(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    expired = threading.Event()

    def expire():
        expired.set()
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(timeout, expire)
    timer.start()
    try:
        code = proc.wait()
    finally:
        timer.cancel()
    seconds = time.monotonic() - started
    if expired.is_set():
        raise subprocess.TimeoutExpired(command, timeout)
    if check and code != 0:
        raise subprocess.CalledProcessError(code, command)
    return seconds


def peak_memory_kib(pid):
    """The process's peak resident memory so far (VmHWM), in KiB, or None once it has ended."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None
