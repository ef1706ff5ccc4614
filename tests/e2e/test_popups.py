"""The pop-ups in the real binary: title screen, help, ASCII chart, output
editor and settings screen, as a new user meets them."""

import os
import subprocess
import tempfile
import unittest

from porteye_e2e import SETTINGS_HELP, PorteyeTestCase, choose_2400_in_the_settings, wait_until

TITLE_PROMPT = "Strike Any Key to Continue or ESC to Return to DOS"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"
EDITOR_LEGEND = "Press Shift+Enter to Save or Shift+ESC to Abort"
WARNING = "WARNING! This PC is not equipped"


class PopupTest(PorteyeTestCase):
    def main_screen(self, args=None, bells=False):
        """The main screen with a pty behind COM1 unless args say otherwise,
        once the first look at the modem lines has shown them (a pty is a
        peer that is always ready: DSR high)."""
        if args is None:
            args = ["--com1", self.peer().path]
        app = self.porteye(args, bells=bells)
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        if "--com1" in args:
            wait_until(lambda: app.row(25)[45:48] == "Hi ", what="DSR shown high")
        return app

    def wait_back(self, app, before, cursor):
        """Waits until the screen and the cursor are as they were."""
        wait_until(lambda: app.screen() == before and app.cursor() == cursor, 5.0,
                   what="the screen as before")

    def test_title_screen_then_any_key(self):
        app = self.porteye()
        text = app.wait_for(TITLE_PROMPT)
        rows = app.screen()
        self.assertEqual(rows[19][19:61], "A Serial Port Monitoring Program  Ver.3.1 ")
        self.assertEqual(rows[4][8] + rows[4][72], "°°")
        banner = "".join(row[14:67] for row in rows[4:19])
        self.assertTrue(set(banner) <= set(" █▀▄"), set(banner))
        self.assertGreater(banner.count("█"), 100)
        self.assertNotIn("F1=Help", text)
        self.assertFalse(app.cursor()[2])
        app.send_keys("Right")  # an extended key goes on like any other
        app.wait_for(LEGEND1)
        self.assertEqual(app.cursor(), (4, 1, True))

    def test_help_and_a_key(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path])
        before, cursor = app.screen(), app.cursor()
        app.send_keys("F1")
        app.wait_for("PORTEYE allows you to view data")
        app.wait_for("press any key...")
        text = " ".join(app.screen_text().replace("║", " ").split())
        for named in ("PgUp shows the history", "Alt+1 ... Alt+0 give F1 ... F10",
                      "takes Alt+Enter to keep the string", "Shift+Enter does not reach"):
            self.assertIn(named, text)
        self.assertTrue(app.row(24).lstrip().startswith("╚"), "the whole box shows")
        peer.write(b"held")  # waits in the ring while the box is open
        app.send_keys("x")
        app.wait_for(lambda text: text.split("\n")[3].startswith("held"))
        rows = app.screen()
        self.assertNotIn("PORTEYE allows", "\n".join(rows))
        self.assertEqual(rows[4:20], before[4:20])
        self.assertEqual(app.cursor(), (4, 5, True))

    def bytes_read(self, app):
        """How many bytes porteye has read from its descriptors so far."""
        with open("/proc/%d/io" % app.program_pid()) as io:
            return int(next(line for line in io if line.startswith("rchar:")).split()[1])

    def wait_count(self, app, count):
        wait_until(lambda: app.row(1)[71:].rstrip() == str(count), what="the count %d" % count)

    def test_help_open_without_flow_control_loses_what_the_ring_cannot_hold(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path, "COM1:115200,N,8,1"], bells=True)
        app.send_keys("F1")
        app.wait_for("press any key...")
        start = self.bytes_read(app)
        peer.write(b"A" + b"b" * 2999)
        wait_until(lambda: self.bytes_read(app) - start >= 3000, what="porteye to read the bytes")
        # The UART reads the device again only once every byte it read before
        # has gone through its receiver: when it has taken this one, all 3,000
        # have been received while the box is open.
        peer.write(b"z")
        wait_until(lambda: self.bytes_read(app) - start >= 3001, what="the receiver to take them")
        app.send_keys("x")
        # The first waiting byte is shown, then one beep, and the ring is
        # emptied: what it held is lost with what did not fit.
        wait_until(lambda: app.bells() == 1, what="the beep")
        peer.write(b"END")
        app.wait_for("END")
        self.assertIn(app.row(4).rstrip(), ("AEND", "AzEND"))
        self.assertEqual(app.bells(), 1)

    def test_help_open_with_xon_xoff_holds_the_peer_off_and_loses_nothing(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path, "COM1:115200,N,8,1 XON"], bells=True)
        data = bytes(ord("a") + i % 26 for i in range(2000))
        app.send_keys("F1")
        app.wait_for("press any key...")
        peer.write(data[:800])
        peer.wait_for(b"\x13")  # XOFF once more than 768 bytes wait
        app.send_keys("x")
        peer.wait_for(b"\x11")  # XON once the ring has drained
        peer.write(data[800:])
        self.wait_count(app, 2000)
        # 2,000 bytes are 25 full rows: the last one is now row 19.
        self.assertEqual(app.row(19), data[1920:].decode())
        self.assertEqual(app.bells(), 0)

    def test_chart_moves_and_remembers_its_column(self):
        app = self.main_screen()
        before, cursor = app.screen(), app.cursor()

        def chart_title_column():
            row = app.row(5)
            return row.find("ASCII") if "ASCII" in row else None

        app.send_keys("F4")
        first = wait_until(chart_title_column, what="the chart")
        for _ in range(3):
            app.send_keys("Right")
        wait_until(lambda: chart_title_column() == first + 3, what="the chart three columns on")
        app.send_keys("Escape")
        self.wait_back(app, before, cursor)
        app.send_keys("F4")
        wait_until(lambda: chart_title_column() == first + 3, what="the chart where it was left")
        app.send_keys("Escape")
        self.wait_back(app, before, cursor)

    def edit_and_send(self, save_chord):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path])
        app.send_keys("F5")
        app.wait_for(EDITOR_LEGEND)
        app.wait_for("Edit the output data string")
        app.send_text("AB")
        app.send_keys("Enter")  # without Shift: a carriage return in the string
        save_chord(app)
        app.wait_for(LEGEND1)
        self.assertEqual(app.row(22)[1:4], "AB♪")
        app.send_keys("F6")
        peer.wait_for(b"AB\r")
        self.assertEqual(peer.read_available(0.3), b"AB\r")

    def test_editor_saves_with_the_shift_enter_chord(self):
        self.edit_and_send(lambda app: app.send_keys("S-Enter"))

    def test_editor_saves_with_the_kitty_shift_enter_sequence(self):
        self.edit_and_send(lambda app: app.send_raw(b"\x1b[13;2u"))

    def test_editor_drops_the_edit_with_shift_esc(self):
        app = self.main_screen()
        before, cursor = app.screen(), app.cursor()
        app.send_keys("F5")
        app.wait_for(EDITOR_LEGEND)
        app.send_text("XY")
        wait_until(lambda: app.row(22)[1:3] == "XY", what="the typed text")
        app.send_keys("S-Escape")
        self.wait_back(app, before, cursor)

    def test_settings_change_the_baud_rate_of_the_device(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path])
        self.assertIn("9600", app.row(1))
        choose_2400_in_the_settings(app, "COM1 Port Address:3F8,IRQ4,2400,N,8,1 LogFile=OFF")
        self.assertNotIn(SETTINGS_HELP, app.screen_text())

        def speed():
            result = subprocess.run(["stty", "-F", peer.path, "speed"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True, timeout=5)
            return result.stdout.strip() == "2400"
        wait_until(speed, what="the pty at 2400 baud")

    def test_settings_refuse_a_port_that_is_not_there(self):
        # A file that is no serial device leaves COM2 without a UART (a
        # device path that does not exist yet would be waited for).
        handle, not_a_tty = tempfile.mkstemp(prefix="porteye-e2e-")
        os.close(handle)
        self.addCleanup(os.unlink, not_a_tty)
        app = self.main_screen(["--com2", not_a_tty])
        app.send_keys("F2")
        app.wait_for(SETTINGS_HELP)
        app.send_keys("Right")
        wait_until(lambda: app.row(7)[48:53] == "COM2 ", what="COM2 chosen")
        app.send_keys("Enter")
        app.wait_for(WARNING)
        app.send_keys("x")
        wait_until(lambda: WARNING not in app.screen_text(), what="the warning closed")
        self.assertEqual(app.row(7)[48:53], "COM2 ")
        app.send_keys("Escape")
        app.wait_for(LEGEND1)
        wait_until(lambda: app.row(1).startswith(" COM1 Port Address:3F8"), what="COM1 kept")

    def test_view_only_settings_only_show(self):
        app = self.porteye(["--com1", "loopback", "~"])
        app.wait_for(LEGEND1)  # no title screen
        # The first look at the modem lines (the plug's DSR follows the DTR
        # the set-up raised) is drawn with the next frame.
        wait_until(lambda: app.row(25)[45:48] == "Hi ", what="DSR shown high")
        before, cursor = app.screen(), app.cursor()
        app.send_keys("F2")
        app.wait_for("COMMUNICATIONS PORT")
        self.assertNotIn(SETTINGS_HELP, app.screen_text())
        self.assertEqual(app.row(10)[48:54], "9600  ")
        app.send_keys("Right")
        self.wait_back(app, before, cursor)


if __name__ == "__main__":
    unittest.main()
