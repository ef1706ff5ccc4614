"""Ports on another machine: porteye reaching ser2net on 127.0.0.1 through
rfc2217:// (telnet with Com Port Control) and tcp:// (raw bytes), with a
socat pty pair as the device ser2net serves."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import termios
import unittest

from porteye_e2e import (PorteyeTestCase, choose_2400_in_the_settings, end_process, porteye_bin,
                         wait_until)
from test_serial_shell import glyph

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"


def free_port(host="127.0.0.1"):
    """A TCP port nobody listens on now: the kernel's pick for port 0."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def listening(port):
    """Whether something listens on the TCP port, from the kernel's tables
    (a connect would be taken as a user by the server)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as handle:
                rows = handle.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == "0A":
                return True
    return False


class Device:
    """A socat pty pair: ser2net opens `path`, the test reads and writes
    the other end. The test holds `path` open too, so the pair lives on
    while ser2net is stopped."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "device")
        self.peer_path = os.path.join(directory, "peer")
        self.process = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + self.path, "pty,raw,echo=0,link=" + self.peer_path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.path) and os.path.exists(self.peer_path),
                   what="socat's pty pair")
        self.held = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.peer = os.open(self.peer_path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.received = bytearray()

    def write(self, data):
        os.write(self.peer, bytes(data))

    def read_available(self):
        while True:
            try:
                chunk = os.read(self.peer, 4096)
            except BlockingIOError:
                break
            if not chunk:
                break
            self.received += chunk
        return bytes(self.received)

    def wait_for(self, data, timeout=5.0):
        return wait_until(lambda: data in self.read_available(), timeout,
                          what="the device to receive %r (got %r)" % (data, bytes(self.received)))

    def set_speed(self, speed):
        attrs = termios.tcgetattr(self.held)
        attrs[4] = attrs[5] = speed
        termios.tcsetattr(self.held, termios.TCSANOW, attrs)

    def speed(self):
        result = subprocess.run(["stty", "-F", self.path, "speed"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=5)
        return result.stdout.strip()

    def close(self):
        for fd in (self.held, self.peer):
            os.close(fd)
        end_process(self.process.pid)
        self.process.wait()


class Ser2net:
    """ser2net in the foreground with one connection per accepter, all to
    the same device."""

    def __init__(self, directory, device, accepters):
        self.config = os.path.join(directory, "ser2net.yaml")
        self.pid_file = os.path.join(directory, "ser2net.pid")
        self.ports = []
        with open(self.config, "w") as handle:
            for number, accepter in enumerate(accepters):
                port = free_port()
                self.ports.append(port)
                handle.write("connection: &c%d\n"
                             "    accepter: %s,127.0.0.1,%d\n"
                             "    enable: on\n"
                             "    options:\n"
                             "      kickolduser: true\n"
                             "    connector: serialdev,%s,115200n81,local\n"
                             % (number, accepter, port, device.path))
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(
            ["ser2net", "-d", "-u", "-c", self.config, "-P", self.pid_file],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: all(listening(p) for p in self.ports), what="ser2net listening")

    def stop(self):
        if self.process is None:
            return
        end_process(self.process.pid, timeout=5.0)
        self.process.wait()
        self.process = None
        wait_until(lambda: not any(listening(p) for p in self.ports), what="ser2net gone")


class NetworkTest(PorteyeTestCase):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="porteye-e2e-net-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.device = Device(self.dir)
        self.addCleanup(self.device.close)
        self.server = Ser2net(self.dir, self.device, ["telnet(rfc2217),tcp", "tcp", "telnet,tcp"])
        self.addCleanup(self.server.stop)
        rfc2217, raw, telnet = self.server.ports
        self.urls = {"rfc2217": "rfc2217://127.0.0.1:%d" % rfc2217,
                     "tcp": "tcp://127.0.0.1:%d" % raw,
                     "telnet": "rfc2217://127.0.0.1:%d" % telnet}

    def work_dir(self, output=b""):
        """A directory whose configuration file holds `output` as the output string."""
        path = tempfile.mkdtemp(prefix="porteye-e2e-net-run-")
        self.addCleanup(shutil.rmtree, path, True)
        with open(os.path.join(path, "porteye.ini"), "wb") as handle:
            handle.write(b"COM1: 9600,N,8,1 \r\n %d\r\n" % len(output) + output)
        return path

    def main_screen(self, args, cwd=None):
        # Away from porteye's 9600, so that the rate shows its connection.
        self.device.set_speed(termios.B115200)
        app = self.porteye(args, cwd=cwd or self.work_dir())
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def count(self, app):
        return app.row(1)[71:].rstrip()

    def lines(self, app):
        """DSR, CTS and DCD as the status row shows them."""
        row = app.row(25)
        return row[45:48].strip(), row[61:64].strip(), row[69:72].strip()

    def connected(self, app, scheme):
        """Waits until porteye's connection is made: through Com Port
        Control the device runs at porteye's 9600 baud (it was at 115200);
        a raw line shows a peer that is always ready, its lines high."""
        if scheme == "tcp":
            wait_until(lambda: self.lines(app) == ("Hi", "Hi", "Hi"), what="lines high")
        else:
            wait_until(lambda: self.device.speed() == "9600", what="the device at 9600")

    def test_every_byte_value_both_ways(self):
        for scheme in ("rfc2217", "tcp"):
            with self.subTest(scheme):
                self.device.read_available()
                self.device.received.clear()
                values = bytes(range(256))
                # From the device: all 256 values on the screen.
                app = self.main_screen(["--com1", self.urls[scheme]],
                                       cwd=self.work_dir(values[:64]))
                wait_until(lambda: "Bytes Received" in app.row(1) and self.count(app) == "0",
                           what="the main screen")
                self.connected(app, scheme)
                self.device.write(values)
                wait_until(lambda: self.count(app) == "256", what="a count of 256 (got %s)"
                           % self.count(app))
                shown = "".join(app.screen()[3:7])[:256].replace("\xa0", " ")
                self.assertEqual(shown, "".join(glyph(v) for v in values))
                # To the device: the output string, 64 values a run.
                for start in range(0, 256, 64):
                    if start:
                        app.send_keys("Escape")
                        app.exit_status()
                        app = self.main_screen(["--com1", self.urls[scheme]],
                                               cwd=self.work_dir(values[start:start + 64]))
                        self.connected(app, scheme)
                    app.send_keys("F6")
                    self.device.wait_for(values[:start + 64])
                self.assertEqual(self.device.read_available(), values)
                app.send_keys("Escape")
                self.assertEqual(app.exit_status(), 0)

    def test_a_rate_chosen_in_the_settings_reaches_the_tty_ser2net_holds(self):
        app = self.main_screen(["--com1", self.urls["rfc2217"]])
        wait_until(lambda: self.device.speed() == "9600", what="the device at 9600")
        choose_2400_in_the_settings(app, "COM1 Port Address:3F8,IRQ4,2400,N,8,1")
        wait_until(lambda: self.device.speed() == "2400", what="the device at 2400 baud")

    def test_the_server_stopped_and_started_again(self):
        for scheme in ("tcp", "rfc2217"):
            with self.subTest(scheme):
                if self.server.process is None:
                    self.server.start()  # the case before failed with it stopped
                app = self.main_screen(["--com1", self.urls[scheme]])
                self.connected(app, scheme)
                self.device.write(b"first")
                wait_until(lambda: app.row(4).startswith("first"), what="the first bytes")
                self.server.stop()
                wait_until(lambda: self.lines(app) == ("Low", "Low", "Low"), what="lines low")
                self.assertFalse(app.dead())
                self.server.start()
                if scheme == "tcp":
                    wait_until(lambda: self.lines(app) == ("Hi", "Hi", "Hi"), timeout=10,
                               what="lines high again")
                # Bytes written before the connection is made again are the
                # device's own; those after it arrive.
                def reconnected():
                    self.device.write(b"+")
                    return "+" in app.row(4)
                wait_until(reconnected, timeout=10, interval=0.3, what="the connection made again")
                self.device.write(b"again")
                wait_until(lambda: "again" in app.row(4), what="the bytes after the reconnect")
                app.send_keys("Escape")
                self.assertEqual(app.exit_status(), 0)

    def test_a_name_is_looked_up_and_its_addresses_tried(self):
        # localhost may give ::1 first, where ser2net does not listen.
        url = "tcp://localhost:%d" % self.server.ports[1]
        app = self.main_screen(["--com1", url])
        self.connected(app, "tcp")
        self.device.write(b"by name")
        wait_until(lambda: app.row(4).startswith("by name"), what="the bytes")

    def test_a_port_nobody_listens_on(self):
        for url in ("tcp://127.0.0.1:%d" % free_port(),
                    "rfc2217://[::1]:%d" % free_port("::1")):
            with self.subTest(url):
                app, errors = self.porteye_with_notes(["--com1", url], self.work_dir())
                self.assertIn("COM1 Port Address:3F8,IRQ4", app.row(1))
                wait_until(lambda: self.lines(app) == ("Low", "Low", "Low"), what="lines low")
                self.assertNotIn("Connection refused", app.screen_text())
                self.assertEqual(self.notes_at_end(app, errors),
                                 ["porteye: COM1 (3F8h): %s: cannot connect: Connection refused"
                                  % url])

    def test_a_port_nobody_listens_on_is_told_on_one_line_of_the_terminal(self):
        url = "tcp://127.0.0.1:%d" % free_port()
        app = self.porteye(shell=True, cwd=self.work_dir())
        app.type_line(app.command_line(["--com1", url]) + "; echo status=$?")
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        wait_until(lambda: self.lines(app) == ("Low", "Low", "Low"), what="lines low")
        app.send_keys("Escape")
        app.wait_for("status=0")
        note = "porteye: COM1 (3F8h): %s: cannot connect: Connection refused" % url
        self.assertIn(note, [row.rstrip() for row in app.screen()])

    def test_a_telnet_server_without_com_port_control_is_a_plain_data_line(self):
        url = self.urls["telnet"]
        app, errors = self.porteye_with_notes(["--com1", url], self.work_dir())
        # Once the server has not agreed for a while the line is a plain one,
        # which shows a peer that is always ready.
        wait_until(lambda: self.lines(app) == ("Hi", "Hi", "Hi"), what="a plain line")
        self.device.write(b"plain\xff")
        wait_until(lambda: self.count(app) == "6", what="the bytes through plain telnet")
        self.assertEqual(app.row(4)[:6], "plain ")
        self.assertEqual(self.notes_at_end(app, errors),
                         ["porteye: COM1 (3F8h): %s: the server did not agree to Com Port "
                          "Control: a plain telnet line (the line format, DTR and RTS did not "
                          "reach the far port)" % url])


def rss_bytes(pid):
    """The resident set of a process, from /proc; 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


IAC, DONT, DO, WILL, SE, SB = 255, 254, 253, 251, 240, 250
AGREEMENT = bytes([IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0])
STORM = bytes([IAC, DONT, 44, IAC, DO, 44]) * 10000


class StormServer:
    """A telnet server on 127.0.0.1 that agrees to Com Port Control and then
    turns it off and on again (IAC DONT 44, IAC DO 44) as fast as it can,
    reading none of the answers. The first connection it never reads; on
    the second it storms for `storm_seconds`, then reads what came and
    sends `data`."""

    def __init__(self, data, storm_seconds=2.0):
        import threading
        self.data = data
        self.storm_seconds = storm_seconds
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(2)
        self.listener.settimeout(0.1)
        self.port = self.listener.getsockname()[1]
        self.stop = threading.Event()
        self.first_dropped = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def accept(self):
        while not self.stop.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            # Little of the storm waits in the kernel once porteye stops reading.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
            connection.setblocking(False)
            return connection
        return None

    def send(self, connection, pending, read):
        """Sends what the connection takes of pending; the rest."""
        import select
        readable, writable, _ = select.select([connection] if read else [], [connection], [],
                                              0.02)
        if readable:
            try:
                while connection.recv(65536):
                    pass
            except BlockingIOError:
                pass
        if writable:
            try:
                pending = pending[connection.send(pending):]
            except BlockingIOError:
                pass
        return pending

    def serve(self):
        import time
        first = self.accept()
        if first is None:
            return
        pending = AGREEMENT
        # Stormed and never read: porteye gives up on it.
        try:
            while not self.stop.is_set():
                pending = self.send(first, pending or STORM, False)
        except OSError:
            self.first_dropped.set()
        first.close()
        second = self.accept()
        if second is None:
            return
        with second:
            pending = AGREEMENT
            storm_end = time.monotonic() + self.storm_seconds
            try:
                while not self.stop.is_set() and time.monotonic() < storm_end:
                    pending = self.send(second, pending or STORM, False)
                # Read from now on: the rest of the storm goes, then the data.
                pending += self.data
                while not self.stop.is_set():
                    pending = self.send(second, pending, True)
            except OSError:
                return

    def close(self):
        self.stop.set()
        self.thread.join(10)
        self.listener.close()


def scratch_dir(test):
    """A fresh directory, removed after the test."""
    path = tempfile.mkdtemp(prefix="porteye-e2e-net-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


class NetworkOptionsTest(unittest.TestCase):
    def run_binary(self, *args):
        return subprocess.run([porteye_bin(), *args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                              timeout=10)

    def test_help_and_the_port_list_name_the_network_addresses(self):
        for option in ("--help", "--list-ports"):
            with self.subTest(option):
                result = self.run_binary(option)
                self.assertEqual(result.returncode, 0)
                self.assertIn("tcp://HOST:PORT", result.stdout)
                self.assertIn("rfc2217://HOST:PORT", result.stdout)

    def test_a_malformed_address_is_refused_before_the_screen_opens(self):
        result = self.run_binary("--com2", "rfc2217://::1:7000")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "porteye: --com2 rfc2217://::1:7000: expected "
                         "tcp://HOST:PORT or rfc2217://HOST:PORT (an IPv6 address in brackets, "
                         "a port of 1 to 65535)\n")


class RefusingServerTest(PorteyeTestCase):
    """A Com Port Control server that agrees to everything but runs its
    port at 1200 baud whatever is asked, as a device server with a fixed
    rate does."""

    def serve(self, listener, stop):
        import select
        connection, _ = listener.accept()
        with connection:
            connection.sendall(bytes([255, 253, 44, 255, 253, 0, 255, 251, 0]))
            buffered = b""
            while not stop.is_set():
                ready, _, _ = select.select([connection], [], [], 0.1)
                if not ready:
                    continue
                chunk = connection.recv(4096)
                if not chunk:
                    return
                buffered += chunk
                # Each SET-BAUDRATE is answered with 1200.
                while b"\xff\xfa\x2c\x01" in buffered:
                    buffered = buffered.split(b"\xff\xfa\x2c\x01", 1)[1]
                    connection.sendall(bytes([255, 250, 44, 101, 0, 0, 4, 176, 255, 240]))

    def test_a_rate_the_server_refuses_is_told_after_exit(self):
        import threading
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        stop = threading.Event()
        server = threading.Thread(target=self.serve, args=(listener, stop), daemon=True)
        server.start()
        self.addCleanup(server.join, 5)
        self.addCleanup(stop.set)
        url = "rfc2217://127.0.0.1:%d" % listener.getsockname()[1]
        app, errors = self.porteye_with_notes(["--com1", url, "COM1:9600,N,8,1"],
                                              scratch_dir(self))
        self.assertIn("9600,N,8,1", app.row(1))
        self.assertEqual(self.notes_at_end(app, errors),
                         ["porteye: COM1 (3F8h): %s: ran at 1200 N 8 1 while 9600 N 8 1 was set "
                          "(the device does not take that format)" % url])


if __name__ == "__main__":
    unittest.main()


class StormingServerTest(PorteyeTestCase):
    def test_a_server_that_storms_requests_and_reads_no_answers(self):
        server = StormServer(b"after the storm")
        self.addCleanup(server.close)
        url = "rfc2217://127.0.0.1:%d" % server.port
        app, errors = self.porteye_with_notes(["--com1", url], scratch_dir(self))
        pid = app.program_pid()
        most = [0]

        def data_shown():
            most[0] = max(most[0], rss_bytes(pid))
            return app.row(4).startswith("after the storm")

        # Porteye drops the first connection 5 s after it stopped reading from
        # it, and reads the second again once the server reads.
        wait_until(data_shown, timeout=30, interval=0.05, what="the data after the storm")
        self.assertTrue(server.first_dropped.is_set())
        self.assertLess(most[0], 64 * 1024 * 1024)
        self.assertEqual(app.row(1)[71:].rstrip(), "15")
        notes = self.notes_at_end(app, errors)
        self.assertEqual(len(notes), 2, notes)
        self.assertEqual(notes[0], "porteye: COM1 (3F8h): %s: the connection was lost 1 time and "
                         "made again (last: the server read none of porteye's answers to its "
                         "telnet requests for 5 s)" % url)
        self.assertRegex(notes[1], r"^porteye: COM1 \(3F8h\): %s: the server did not read "
                         r"porteye's answers to its telnet requests; porteye stopped reading "
                         r"from it \d+ times?$" % re.escape(url))
