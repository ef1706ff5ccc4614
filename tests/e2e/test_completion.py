"""The bash completion of porteye in an interactive bash in tmux: Tab on the
options, on the devices after --com1 and --port ADDR=, and on the network
forms that the help text names; the real porteye's --list-ports gives the
devices."""

import os
import stat
import subprocess
import shutil
import tempfile
import unittest

from porteye_e2e import HERE, PROMPT, PorteyeTestCase, porteye_bin

COMPLETION = os.path.abspath(os.path.join(HERE, "..", "..", "dist", "porteye.bash-completion"))


class CompletionTest(PorteyeTestCase):
    def setUp(self):
        super().setUp()
        self.bin_dir = tempfile.mkdtemp(prefix="porteye-e2e-bin-")
        self.addCleanup(shutil.rmtree, self.bin_dir, ignore_errors=True)

    def shell_with(self, porteye):
        """An interactive bash with `porteye` on PATH and the completion loaded."""
        os.symlink(porteye, os.path.join(self.bin_dir, "porteye"))
        app = self.porteye(shell=True)
        app.type_line("PATH=%s:$PATH; source %s; echo loaded-$((6*7))"
                      % (self.bin_dir, COMPLETION))
        app.wait_for_prompt("loaded-42")
        app.type_line("clear")
        app.wait_for(lambda text: text.strip() == PROMPT.strip())
        return app

    def complete(self, app, typed, tabs=1):
        """Types `typed` and Tab; returns the screen once it settles."""
        app.send_text(typed)
        app.wait_for(PROMPT + typed)
        for _ in range(tabs):
            app.send_keys("Tab")
        return app

    def clear_line(self, app):
        app.send_keys("C-u")
        app.type_line("clear")
        app.wait_for(lambda text: text.strip() == PROMPT.strip())

    def test_tab_completes_options_and_devices_in_each_form(self):
        app = self.shell_with(porteye_bin())
        cases = [
            ("porteye --li", "porteye --list-ports "),
            ("porteye --com1 lo", "porteye --com1 loopback "),
            # bash breaks words at "=" and ":": what is before them stays.
            ("porteye --com2=lo", "porteye --com2=loopback "),
            ("porteye --port 3E0:5=lo", "porteye --port 3E0:5=loopback "),
        ]
        for typed, completed in cases:
            with self.subTest(typed=typed):
                self.complete(app, typed)
                app.wait_for(PROMPT + completed)
                self.clear_line(app)

    def test_double_tab_lists_the_listed_ports_loopback_and_network_forms(self):
        listing = subprocess.run([porteye_bin(), "--list-ports"], stdout=subprocess.PIPE,
                                 text=True, timeout=10, check=True).stdout
        devices = [w for w in listing.split() if w.startswith("/dev/")]
        help_text = subprocess.run([porteye_bin(), "--help"], stdout=subprocess.PIPE,
                                   text=True, timeout=10, check=True).stdout
        devices += [form for form in ("rfc2217://", "tcp://") if form in help_text]
        app = self.shell_with(porteye_bin())
        self.complete(app, "porteye --com3 ", tabs=2)
        screen = app.wait_for("loopback")
        for device in devices:
            self.assertIn(device, screen)
        self.assertNotIn("--help", screen)

    def test_network_forms_from_the_help_text_end_without_a_blank(self):
        fake = os.path.join(self.bin_dir, "fake-porteye")
        with open(fake, "w") as script:
            script.write("#!/bin/sh\n"
                         "case $1 in\n"
                         "  --help) echo 'DEV: a tty, loopback, rfc2217://HOST:PORT or"
                         " tcp://HOST:PORT' ;;\n"
                         "  --list-ports) echo \"No serial ports found.\" ;;\n"
                         "esac\n")
        os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
        app = self.shell_with(fake)
        self.complete(app, "porteye --com1 tc")
        app.wait_for(PROMPT + "porteye --com1 tcp://")
        # No blank after tcp://: the host and port follow.
        app.send_text("X")
        app.wait_for(PROMPT + "porteye --com1 tcp://X")


if __name__ == "__main__":
    unittest.main()
