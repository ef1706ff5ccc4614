"""The main screen, F3, and every way the program ends, in the real binary."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from porteye_e2e import PorteyeTestCase, porteye_bin, wait_until

RULER = "─────────1─────────2─────────3─────────4─────────5─────────6─────────7─────────8"
TICKS = "┬┬┬┬┼" * 15 + "┬┬┬┬┤"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII  F5=Output  F6=Send  F7=DTR~  F8=RTS~  "
LEGEND2_START = "ESC=Quit F9=SndXOFF  F10=SndXON  DTR="
TITLE_PROMPT = "Strike Any Key"
NOTICE = "porteye needs an 80x24 terminal"


class MainScreenTest(PorteyeTestCase):
    def open_main_screen(self, args=(), **options):
        app = self.porteye(args, **options)
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1.rstrip())
        return app

    def test_rows_colours_and_cursor(self):
        app = self.open_main_screen()
        rows = app.screen()
        self.assertEqual(rows[1], RULER)
        self.assertEqual(rows[2], TICKS)
        self.assertEqual(rows[23], LEGEND1)
        self.assertTrue(rows[24].startswith(LEGEND2_START), rows[24])
        self.assertEqual(rows[0][55:70], "Bytes Received:")
        self.assertEqual(rows[0][71:], "0        ")
        self.assertEqual(rows[20][0], "┌")
        self.assertEqual(rows[20][79], "┐")
        self.assertEqual(rows[20][35:45], "┤ Output ├")
        self.assertEqual(rows[21][0] + rows[21][79], "││")
        self.assertEqual(rows[22], "└" + "─" * 78 + "┘")
        for row in range(4, 21):
            self.assertEqual(rows[row - 1], " " * 80, "receive window row %d" % row)
        self.assertEqual(app.cursor(), (4, 1, True))

        # Colour scheme: bars bright white on red, the box blue on cyan (the
        # foreground of a blank cell cannot be seen, so only glyphs check it).
        bar = ("brightwhite", "red")
        frame = ("blue", "cyan")
        cells = app.cells()
        for row, column, (fg, bg) in [(1, 1, bar), (1, 56, bar), (1, 80, bar), (2, 10, bar),
                                      (3, 80, bar), (24, 1, bar), (25, 1, bar), (25, 80, bar),
                                      (21, 1, frame), (21, 38, frame), (22, 40, frame),
                                      (23, 80, frame)]:
            character, style = cells[row - 1][column - 1]
            self.assertEqual(style["bg"], bg, (row, column))
            if character != " ":
                self.assertEqual(style["fg"], fg, (row, column))
        self.assertIn(cells[9][39][1]["bg"], (None, "black"))

    def test_no_color_gives_the_monochrome_look(self):
        app = self.open_main_screen(env={"NO_COLOR": "1"})
        cells = app.cells()
        for row, column in [(1, 56), (2, 10), (24, 1), (21, 38)]:
            character, style = cells[row - 1][column - 1]
            self.assertNotEqual(character, " ")
            self.assertEqual((style["fg"], style["bg"], style["reverse"]), (None, None, True),
                             (row, column))
        self.assertFalse(cells[3][0][1]["reverse"])

    def test_b_switch_gives_the_monochrome_scheme_in_either_case(self):
        for switch in ("/B", "/b"):
            with self.subTest(switch=switch):
                app = self.open_main_screen([switch])
                cells = app.cells()
                # Bars black on magenta, the output box black on light grey.
                for row, column, bg in [(1, 56, "magenta"), (2, 10, "magenta"), (24, 1, "magenta"),
                                        (21, 38, "white"), (21, 1, "white")]:
                    character, style = cells[row - 1][column - 1]
                    self.assertNotEqual(character, " ")
                    self.assertEqual((style["fg"], style["bg"]), ("black", bg), (row, column))
                app.send_keys("Escape")
                self.assertEqual(app.exit_status(), 0)

    def test_received_bytes_show_raw_and_f3_clears(self):
        peer = self.peer()
        app = self.open_main_screen(["--com1", peer.path])
        peer.write(b"AB\r\n\x07\x00Z")
        app.wait_for(lambda text: text.split("\n")[3].startswith("AB♪◙• Z"))
        self.assertEqual(app.row(1)[71:], "7        ")
        self.assertEqual(app.cursor(), (4, 8, True))
        style = app.style_at(4, 1)
        self.assertEqual((style["fg"], style["bg"] in (None, "black")), ("brightwhite", True))

        app.send_keys("F3")
        app.wait_for(lambda text: text.split("\n")[3].strip() == "")
        self.assertEqual(app.row(1)[71:], "0        ")
        self.assertEqual(app.cursor(), (4, 1, True))
        self.assertEqual(app.row(24), LEGEND1)

    def test_f3_in_each_terminal_form(self):
        # xterm SS3, VT, the Linux console, ESC digit, and the key as tmux sends it.
        peer = self.peer()
        app = self.open_main_screen(["--com1", peer.path])
        for number, form in enumerate([b"\x1bOR", b"\x1b[13~", b"\x1b[[C", b"\x1b3", "F3"]):
            with self.subTest(form=form):
                marker = "form%d" % number
                peer.write(marker.encode())
                app.wait_for(lambda text: text.split("\n")[3].startswith(marker))
                if isinstance(form, bytes):
                    app.send_raw(form)
                else:
                    app.send_keys(form)
                app.wait_for(lambda text: text.split("\n")[3].strip() == "")
                self.assertEqual(app.row(1)[71:], "0        ")

    def test_window_too_small_shows_notice_and_esc_still_ends(self):
        app = self.porteye(width=60, height=20)
        app.wait_for(NOTICE)
        self.assertNotIn(TITLE_PROMPT, app.screen_text())
        app.send_keys("Escape")  # ESC on the title screen ends the program
        self.assertEqual(app.exit_status(), 0)

    def test_growing_terminal_redraws(self):
        app = self.porteye(width=60, height=20)
        app.wait_for(NOTICE)
        app.tmux("resize-window", "-t", "0", "-x", "80", "-y", "25")
        app.wait_for(TITLE_PROMPT)
        self.assertNotIn(NOTICE, app.screen_text())


class ProgramEndTest(PorteyeTestCase):
    """Each way out leaves the shell's terminal exactly as it was."""

    def check_terminal_restored(self, app, status):
        app.wait_for("status=%d" % status)
        self.assertEqual(app.format("alternate_on"), "0")
        self.assertEqual(app.format("cursor_flag"), "1")
        app.type_line('[ "$E2E_MODES" = "$(stty -g)" ] && echo modes-same || echo modes-changed')
        app.wait_for(lambda text: "modes-same" in text or "modes-changed" in text)
        self.assertIn("modes-same", app.screen_text())
        # The shell reads lines again: echo and line editing work.
        app.type_line("echo $((40 + 2))-done")
        app.wait_for("42-done")

    def porteye_in_shell(self, args=(), report_status=True):
        app = self.porteye(shell=True)
        app.type_line("E2E_MODES=$(stty -g)")
        app.type_line(app.command_line(args) + ("; echo status=$?" if report_status else ""))
        app.wait_for(TITLE_PROMPT)
        return app

    def test_esc_on_main_screen_and_on_title_screen(self):
        for name, keys in [("main screen", ["Space", "Escape"]), ("title screen", ["Escape"])]:
            with self.subTest(name):
                app = self.porteye_in_shell()
                for key in keys:
                    if key == "Escape" and name == "main screen":
                        app.wait_for(LEGEND1.rstrip())
                    app.send_keys(key)
                self.check_terminal_restored(app, 0)
                app.stop()

    def test_ending_signals_restore_the_terminal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                app = self.porteye_in_shell()
                app.send_keys("Space")
                app.wait_for(LEGEND1.rstrip())
                app.send_signal(sig)
                self.check_terminal_restored(app, 128 + sig.value)
                app.stop()

    def test_suspend_and_resume(self):
        app = self.porteye_in_shell(report_status=False)
        app.send_keys("Space")
        app.wait_for(LEGEND1.rstrip())
        pid = app.program_pid()
        app.send_signal(signal.SIGTSTP)
        app.wait_for("Stopped")
        self.assertEqual(app.format("alternate_on"), "0")
        app.type_line('[ "$E2E_MODES" = "$(stty -g)" ] && echo modes-same || echo modes-changed')
        app.wait_for(lambda text: "modes-same" in text or "modes-changed" in text)
        self.assertIn("modes-same", app.screen_text())
        app.type_line("fg")
        app.wait_for(LEGEND1.rstrip())
        self.assertEqual(app.program_pid(), pid)
        self.assertEqual(app.row(2), RULER)
        app.send_keys("Escape")
        app.wait_for(lambda text: text.rstrip().endswith("e2e$"))
        app.type_line("echo status=$?")
        self.check_terminal_restored(app, 0)


class HostOptionsTest(PorteyeTestCase):
    def run_binary(self, *args):
        return subprocess.run([porteye_bin()] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, timeout=10)

    def test_help_and_version_print_and_leave_the_screen_alone(self):
        for option, expected in [("--help", "Usage: porteye"), ("--version", "porteye ")]:
            with self.subTest(option):
                result = self.run_binary(option)
                self.assertEqual(result.returncode, 0)
                self.assertIn(expected, result.stdout)
                self.assertNotIn("\x1b", result.stdout)

    def test_unknown_option_is_refused(self):
        result = self.run_binary("--no-such-option")
        self.assertEqual(result.returncode, 2)
        self.assertIn("--no-such-option", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_bad_command_lines_are_refused_with_the_reason(self):
        unknown = "porteye: unknown option %s (see porteye --help)\n"
        no_device = "needs a device path, 'loopback', 'none' or a network address"
        cases = [
            # No option is taken by an abbreviation, nor a flag with a value.
            (["--hist", "0"], unknown % "--hist"),
            (["--no-zmodem-auto=1"], unknown % "--no-zmodem-auto=1"),
            (["--help=1"], unknown % "--help=1"),
            (["--list-ports=1"], "porteye: --list-ports takes no value\n"),
            (["--history"], "porteye: --history needs a size (see porteye --help)\n"),
            (["--history", "--com1"], "porteye: --history --com1: not a size (see porteye --help)\n"),
            # A device option's next word is no value when it is an option.
            (["--com1", "--history", "0"], "porteye: --com1 %s\n" % no_device),
            # After "--" no device option is taken; any option is still refused.
            (["--com1=loopback", "--", "--com2=none"], unknown % "--com2=none"),
            (["--port", "3A8:16=loopback", "--com3="],
             "porteye: --port 3A8:16=loopback: expected ADDR[:IRQ]=DEV with a hexadecimal address "
             "and an IRQ of 1 to 15\nporteye: --com3 %s\n" % no_device),
        ]
        for args, stderr in cases:
            with self.subTest(args=args):
                result = self.run_binary(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (2, "", stderr))

    def test_version_or_help_whichever_stands_first_wins_over_anything_else(self):
        result = self.run_binary("--bad", "--version", "--history", "--help")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^porteye \S+\n$")
        self.assertEqual(result.stderr, "")

    def test_the_configuration_string_is_the_words_around_the_options(self):
        path = tempfile.mkdtemp(prefix="porteye-e2e-opts-")
        self.addCleanup(shutil.rmtree, path, True)
        app = self.porteye(["COM1", "--history", "0", "2400", "--no-zmodem-auto", "~"], cwd=path)
        app.wait_for(LEGEND1.rstrip())  # ~: no title screen
        app.send_signal(signal.SIGHUP)  # a hang-up keeps the settings
        wait_until(app.dead, what="porteye to end on SIGHUP")
        with open(os.path.join(path, "PortEye.Ini"), "rb") as saved:
            self.assertEqual(saved.read(), b"COM1: 2400,N,8,1 \r\n 0\r\n")

    def test_help_in_the_terminal_returns_to_the_shell(self):
        app = self.porteye(["--help"])
        self.assertEqual(app.exit_status(), 0)
        # The text may be longer than the pane: its history is read too.
        self.assertIn("--version", app.tmux("capture-pane", "-p", "-S", "-", "-t", "0"))
        self.assertEqual(app.format("alternate_on"), "0")


if __name__ == "__main__":
    unittest.main()
