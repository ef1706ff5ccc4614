"""Received bytes at the host's pace: a pty written as fast as it takes
bytes and a raw tcp:// port flooding, both at the default 9600 baud, whose
every byte reaches the count and the capture log. The line's rate would
hold 1 MB back for about 17 minutes; a generous bound of half a minute
tells the two apart."""

import os
import random
import select
import shutil
import socket
import tempfile
import threading
import time
import unittest

from porteye_e2e import PorteyeTestCase, wait_until

LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"
STATUS_9600 = "Port Address:3F8,IRQ4,9600,N,8,1 LogFile=ON"
# How long every byte may take to be counted: a correctness bound, far
# above what the host's pace needs and far below what 9600 baud needs.
COUNT_BOUND_S = 30.0
CHUNK = 4096


def random_stream(size, seed):
    """Every byte value, in an order in which a lost, doubled or moved
    block shows."""
    return random.Random(seed).randbytes(size)


class Feeder(threading.Thread):
    """Writes `data` into a descriptor (a pty's master side, a socket) in
    blocks of 4 KiB as fast as it takes them, until done or stopped."""

    def __init__(self, fd, data):
        super().__init__(daemon=True)
        self.fd = fd
        self.data = memoryview(data)
        self.written = 0
        self.error = None
        self.halt = threading.Event()

    def run(self):
        try:
            while self.written < len(self.data) and not self.halt.is_set():
                _, writable, _ = select.select([], [self.fd], [], 0.1)
                if not writable:
                    continue
                try:
                    self.written += os.write(self.fd, self.data[self.written:self.written + CHUNK])
                except BlockingIOError:
                    pass
        except OSError as error:
            self.error = error

    def stop(self):
        self.halt.set()
        self.join(5.0)


class HostPaceTest(PorteyeTestCase):
    def setUp(self):
        super().setUp()
        self._feeders = []

    def tearDown(self):
        # The writers end before the program and the descriptors they write.
        for feeder in self._feeders:
            feeder.stop()
        super().tearDown()

    def work_dir(self):
        path = tempfile.mkdtemp(prefix="porteye-e2e-pace-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def main_screen(self, device, cwd):
        """porteye on `device` at the default 9600 baud with the log on
        (view-only: no title screen)."""
        app = self.porteye(["--com1", device, "LOG=ON", "~"], cwd=cwd)
        app.wait_for(LEGEND1)
        wait_until(lambda: STATUS_9600 in app.row(1), what="9600 and the log on row 1")
        return app

    def feed(self, fd, data):
        feeder = Feeder(fd, data)
        self._feeders.append(feeder)
        feeder.start()
        return feeder

    def count(self, app):
        digits = app.row(1)[71:].strip()
        return int(digits) if digits.isdigit() else None

    def wait_every_byte_counted(self, app, feeder):
        """Polls the count until it reaches the stream's length (bounded),
        then checks it is exactly that and that the writer got every byte in."""
        total = len(feeder.data)
        deadline = time.monotonic() + COUNT_BOUND_S
        count = self.count(app)
        while (count is None or count < total) and time.monotonic() < deadline:
            time.sleep(0.1)
            count = self.count(app)
        self.assertEqual(count, total, "the count after up to %.0f s (the writer got %d in)"
                         % (COUNT_BOUND_S, feeder.written))
        feeder.join(5.0)
        self.assertIsNone(feeder.error)
        self.assertEqual(feeder.written, total)

    def quit_and_check_log(self, app, path, data):
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)
        with open(os.path.join(path, "PORTEYE.LOG"), "rb") as handle:
            log = handle.read()
        if log != data:
            differ = next((i for i, (a, b) in enumerate(zip(log, data)) if a != b),
                          min(len(log), len(data)))
            self.fail("the log (%d bytes) differs from the stream (%d bytes) from byte %d on"
                      % (len(log), len(data), differ))

    def test_a_megabyte_into_a_pty_is_counted_and_logged_exactly(self):
        path = self.work_dir()
        peer = self.peer()
        app = self.main_screen(peer.path, path)
        data = random_stream(1_000_000, seed=1)
        feeder = self.feed(peer.master, data)
        self.wait_every_byte_counted(app, feeder)
        self.quit_and_check_log(app, path, data)

    def test_a_raw_tcp_flood_is_counted_and_logged_exactly(self):
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        path = self.work_dir()
        app = self.main_screen("tcp://127.0.0.1:%d" % listener.getsockname()[1], path)
        listener.settimeout(5.0)
        connection, _ = listener.accept()
        self.addCleanup(connection.close)
        connection.setblocking(False)
        data = random_stream(2_000_000, seed=2)
        feeder = self.feed(connection.fileno(), data)
        self.wait_every_byte_counted(app, feeder)
        self.quit_and_check_log(app, path, data)


if __name__ == "__main__":
    unittest.main()
