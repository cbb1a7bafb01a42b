"""The terminal screen, driven through a pseudo-terminal: clear screen and
banner, the help grid's cursor moves, line editing and history, Ctrl-C at
the prompt, the key pause and Ctrl-D."""

import os
import pty
import re
import select
import struct
import fcntl
import termios
import time

import e2e
from e2e import BANNER

# The prompt as readline draws it, after turning on bracketed paste where it
# does; nothing follows it until a key comes.
PROMPT = rb"(\x1b\[\?2004h)?Command: $"


class Terminal:
    def __init__(self, *args, cwd=None, rows=24, state=None, env=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                # The history goes to the test's folder, never the user's.
                os.environ["XDG_STATE_HOME"] = state or cwd or "/nonexistent"
                # The same terminal wherever the tests run.
                os.environ["TERM"] = "xterm"
                # Colour as the test asks for it, never as the runner's terminal has it.
                os.environ.pop("COLORTERM", None)
                os.environ.update(env or {})
                if cwd:
                    os.chdir(cwd)
                os.execv(e2e.ARGS.shell, [e2e.ARGS.shell, *args])
            finally:
                os._exit(127)  # never run the tests a second time in the child
        self.resize(rows)
        self.output = b""

    def resize(self, rows, columns=80):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def read_until(self, pattern, timeout=10):
        deadline = time.time() + timeout
        while not re.search(pattern, self.output, re.S):
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError("no %r in %r" % (pattern, self.output[-400:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("ended before %r: %r" % (pattern, self.output[-400:]))
                # The pty turns our "\r\n" into "\r\r\n"; a chunk may end
                # between the two carriage returns, so mend the whole text.
                self.output = (self.output + chunk).replace(b"\r\r\n", b"\r\n")
        return self.output

    def prompt(self):
        """Waits for the prompt, the last thing written (readline draws it
        once the terminal is in its mode, so typed keys reach readline);
        forgets the output."""
        self.read_until(PROMPT)
        self.mark()

    def drain(self):
        """Reads what the ended shell left in the terminal."""
        while True:
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.5)
                chunk = os.read(self.fd, 4096) if ready else b""
            except OSError:
                chunk = b""
            if not chunk:
                return
            self.output += chunk

    def send(self, data):
        os.write(self.fd, data)

    def mark(self):
        """Forget the output so far."""
        self.output = b""

    def wait(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.drain()
                return os.waitstatus_to_exitcode(status)
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.1)
                if ready:
                    self.output += os.read(self.fd, 4096)
            except OSError:
                pass
        raise AssertionError("the shell did not end")


class TerminalTest(e2e.ShellTestCase):
    def start(self, *args, rows=24):
        term = Terminal(*args, cwd=self.folder, rows=rows)
        self.addCleanup(lambda: os.path.exists("/proc/%d" % term.pid) and os.kill(term.pid, 9))
        return term

    def test_banner_help_editing_history_interrupt_and_end(self):
        term = self.start()
        out = term.read_until(rb"Command: ")
        self.assertTrue(out.startswith(b"\x1b[H\x1b[2J" + BANNER.encode() + b"\r\n\r\n"), out)
        term.prompt()

        # "hxlp", two steps left, rub out the x, put in an e: help
        term.send(b"hxlp\x1b[D\x1b[D\x7fe\r")
        out = term.read_until(rb"MsDos filename\r\nType help COMMAND for more\.\r\n\r\n"
                              rb".*" + PROMPT)
        for column in (21, 41, 61):
            self.assertRegex(out, rb"\x1b\[\d+;%dH" % column)
        self.assertIn(b"open $m", out)

        term.mark()

        # history: the arrow up brings the line back
        term.send(b"\x1b[A\r")
        term.read_until(rb"MsDos filename")
        term.prompt()

        # Ctrl-C drops the typed line and prompts again
        term.send(b"dir")
        term.read_until(rb"dir")
        term.send(b"\x03")
        term.read_until(rb"Command: ")
        term.send(b"foo\r")
        out = term.read_until(rb"Unknown command\.\r\n\r\n" + PROMPT)
        self.assertNotIn(b"disk not open", out)

        term.prompt()

        # Tab completes a command name
        term.send(b"hel\t\r")
        term.read_until(rb"MsDos filename")
        term.prompt()

        term.send(b"\x04")
        self.assertEqual(term.wait(), 4)  # "foo" was an error

    def test_keys_typed_the_moment_the_prompt_shows_reach_readline(self):
        # Typed before the terminal left its line mode, a key would be echoed
        # by the terminal as well as by readline, and a Ctrl-D taken as the
        # end of the terminal's input, never seen. The window is short: try
        # it a few times.
        for _ in range(8):
            term = self.start()
            term.read_until(rb"Command: ")
            term.send(b"quit\r")
            self.assertEqual(term.wait(), 0)
            self.assertEqual(term.output.count(b"quit"), 1, term.output)
            term = self.start()
            term.read_until(rb"Command: ")
            term.send(b"\x04")
            self.assertEqual(term.wait(timeout=5), 0)

    def test_tab_completes_entry_names(self):
        self.fixture("browse", "work.po")
        term = self.start("work.po")
        term.prompt()
        term.send(b"cd gam\t\r")
        term.prompt()
        term.send(b"cd\r")
        term.read_until(rb"/WORK/GAMES\r\n")
        term.prompt()
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_tab_completes_host_paths_and_prodos_paths(self):
        self.fixture("browse", "work.po")
        os.mkdir(self.path("my out folder"))
        term = self.start("work.po")
        term.prompt()
        # A ProDOS path, name by name across "/"; the directory goes on with
        # no blank after it.
        term.send(b"cd gam\tar\t\r")
        term.prompt()
        term.send(b"cd\r")
        term.read_until(rb"/WORK/GAMES/ARCADE\r\n")
        term.prompt()
        term.send(b"cd /\r")
        term.prompt()
        # A host folder with blanks comes out escaped, and the line runs.
        term.send(b"export HELLO my\t")
        term.read_until(rb"my\\ out\\ folder/")
        term.send(b"h.txt\r")
        term.prompt()
        with open(self.path("my out folder/h.txt"), "rb") as f:
            self.assertEqual(len(f.read()), 100)
        # At "Which file? " the whole line is one host path.
        term.send(b"import\r")
        term.read_until(rb"Which file\? $")
        term.send(b"my o\t")
        term.read_until(rb"my out folder/")
        term.send(b"*\r")
        term.read_until(rb"Importing\.\.\. h\.txt")
        term.prompt()
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_show_pauses_and_q_ends_it(self):
        self.fixture("browse", "work.po")
        self.write("long.txt", "".join("LINE %d\n" % n for n in range(1, 61)).encode())
        term = self.start("work.po")
        term.prompt()
        term.send(b"import -t long.txt\r")
        term.prompt()
        term.send(b"show LONG.TXT\r")
        out = term.read_until(rb"Press any key")
        self.assertIn(b"LINE 19\r\n", out)  # a 24-row window holds 19 lines
        self.assertNotIn(b"LINE 20\r\n", out)
        term.mark()
        term.send(b"q")
        out = term.read_until(PROMPT)
        self.assertNotIn(b"LINE 20", out)
        # The row of the pause is cleared, then the empty line, then the prompt.
        self.assertRegex(out, rb"^\x1b\[\d+;1H\x1b\[K\r\n" + PROMPT)
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_listing_pauses_when_the_window_is_full(self):
        self.fixture("browse", "work.po")
        term = self.start("work.po", rows=12)
        term.prompt()
        term.send(b"dir GAMES\r")
        # 12 rows less 5: the pause comes after seven lines (the header and
        # six entries), before "dir" and its empty line scroll away.
        out = term.read_until(rb"Press any key")
        self.assertIn(b"GAME6 ", out)
        self.assertNotIn(b"GAME7 ", out)
        term.mark()
        term.send(b"q")  # ends the listing; the prompt comes on a clean row
        out = term.read_until(PROMPT)
        self.assertNotIn(b"GAME7", out)
        self.assertRegex(out, rb"^\x1b\[\d+;1H\x1b\[K\r\n" + PROMPT)
        # Made larger, the window holds fifteen lines before the pause.
        term.resize(20)
        term.mark()
        term.send(b"dir GAMES\r")
        out = term.read_until(rb"Press any key")
        self.assertIn(b"GAME14 ", out)
        self.assertNotIn(b"GAME15 ", out)
        term.send(b" ")
        term.read_until(rb"ARCADE ")
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_a_tree_listing_counts_its_lines_across_directories(self):
        self.fixture("browse", "work.po")
        term = self.start("work.po", rows=12)
        term.prompt()
        term.send(b"dir -r\r")
        # 12 rows less 5: seven lines, whatever directory they belong to: the
        # root's path and its six entries, then the pause...
        out = term.read_until(rb"Press any key")
        self.assertIn(b"BASIC ", out)
        self.assertNotIn(b"/WORK/GAMES", out)
        term.mark()
        term.send(b" ")
        # ...then an empty line, GAMES's path and five of its entries, not a
        # fresh count for GAMES.
        out = term.read_until(rb"Press any key")
        self.assertIn(b"/WORK/GAMES\r\n", out)
        self.assertIn(b"GAME5 ", out)
        self.assertNotIn(b"GAME6 ", out)
        term.send(b"q")
        term.read_until(PROMPT)
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_tab_completes_volume_command_and_type_names(self):
        self.fixture("browse", "work.po")
        term = self.start("work.po")
        term.prompt()
        # close takes a volume's name, help a command's, settype a type's.
        # readline writes what it adds after what was typed (a bell first
        # where more than one name fits: export and exportdir).
        for typed, added in ((b"close W", rb"ORK"), (b"close /W", rb"ORK"),
                             (b"help expo", rb"rt"), (b"settype HELLO BI", rb"N")):
            term.mark()
            term.send(typed + b"\t")
            term.read_until(re.escape(typed) + rb"\x07?" + added)
            term.send(b"\x15")  # the line dropped
        # After export's ProDOS name, a host path.
        os.mkdir(self.path("outgoing"))
        term.mark()
        term.send(b"export HELLO outg\t")
        term.read_until(rb"export HELLO outg\x07?oing/")
        term.send(b"\x15quit\r")
        self.assertEqual(term.wait(), 0)

    def at_the_first_pause_of_a_long_listing(self):
        self.fixture("browse", "work.po")
        term = self.start("work.po")
        term.prompt()
        term.send(b"dir -l\r")
        term.read_until(rb"Press any key")
        return term

    def test_a_window_narrowed_during_a_pause_is_known_at_the_prompt(self):
        term = self.at_the_first_pause_of_a_long_listing()
        term.resize(24, 40)
        term.send(b"q")
        term.read_until(PROMPT)
        term.mark()
        # 9 + 60 characters take two rows of 40: to the start of the line
        # readline goes up one.
        term.send(b"a" * 60)
        term.read_until(rb"a{60}")
        term.send(b"\x01")
        term.read_until(rb"\x1b\[A", timeout=3)
        term.send(b"\x0b")  # the line dropped again
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_history_is_kept_across_runs_without_duplicates(self):
        term = self.start()
        term.prompt()
        for line in (b"help\r", b"stat\r", b"stat\r"):
            term.send(line)
            term.prompt()
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 4)  # stat with no image open
        with open(self.path("prodos-shell/history"), "rb") as f:
            self.assertEqual(f.read().split(), [b"help", b"stat", b"quit"])
        # The next run has it: up three times is help, not stat.
        term = self.start()
        term.prompt()
        term.send(b"\x1b[A\x1b[A\x1b[A\r")
        term.read_until(rb"Type help COMMAND for more")
        term.prompt()
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_key_pause_takes_one_key_and_clears_its_row(self):
        term = self.at_the_first_pause_of_a_long_listing()
        term.mark()
        term.send(b"\x1b[B")  # an arrow key: one key, three bytes
        out = term.read_until(rb"Press any key")
        self.assertIn(b"\x1b[K", out)
        self.assertIn(b"FileName     : HELLO", out)
        self.assertNotIn(b"FileName     : OLD", out)  # exactly one screen further
        term.mark()
        for _ in range(6):
            term.send(b" ")
            term.read_until(rb"Press any key")
            term.mark()
        term.send(b"x")
        out = term.read_until(rb"Command: ")
        self.assertRegex(out, rb"\r?\x1b\[\d+;1H\x1b\[K")
        term.prompt()
        term.send(b"quit\r")
        self.assertEqual(term.wait(), 0)

    def test_sigterm_at_the_prompt_closes_the_image(self):
        self.fixture("browse", "work.po")
        term = self.start("work.po")
        term.read_until(rb"Command: ")
        os.kill(term.pid, 15)
        term.read_until(rb"work\.po closed\.")
        self.assertEqual(term.wait(), 0)


    def test_a_question_in_commands_is_answered_at_the_terminal(self):
        # -c: the commands are a script, but the question is the terminal's to
        # answer, never the next command's.
        self.fixture("browse", "work.po")
        self.write("hello.txt", b"keep")
        term = self.start("-c", "export HELLO hello.txt; cd GAMES; cd", "work.po")
        term.read_until(rb"File exists\. Overwrite\? ")
        term.send(b"y\r")
        term.read_until(rb"/WORK/GAMES")
        self.assertEqual(term.wait(), 0)
        self.assertEqual(len(self.read("hello.txt")), 100)


if __name__ == "__main__":
    e2e.main()
