#!/usr/bin/env python3
"""The page in headless Chromium, against the command line on the same
samples: downloads byte for byte, the threshold slider's count, bad files'
messages, and a screenshot.

Configured by the environment (ctest sets it): DODUDOV_WEB_DIST (the built
page), DODUDOV_HOST_BUILD (the native build holding dodudov-partials),
DODUDOV_EXAMPLES and
DODUDOV_ARTIFACTS (where screenshots go). Without a browser the tests skip,
except under CI=true, where they fail."""

import functools
import http.server
import math
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest

DIST = os.environ.get("DODUDOV_WEB_DIST", "")
HOST_BUILD = os.environ.get("DODUDOV_HOST_BUILD", "")


def find_program():
    """dodudov-partials of the native build."""
    if os.environ.get("DODUDOV_PARTIALS"):
        return os.environ["DODUDOV_PARTIALS"]
    for sub in ("bin/dodudov-partials",):
        path = os.path.join(HOST_BUILD, sub)
        if os.access(path, os.X_OK):
            return path
    return ""


PARTIALS = find_program()
EXAMPLES = os.environ.get("DODUDOV_EXAMPLES", "")
ARTIFACTS = os.environ.get("DODUDOV_ARTIFACTS", tempfile.gettempdir())
IN_CI = os.environ.get("CI") == "true"

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
    HAVE_SELENIUM = True
except ImportError:
    HAVE_SELENIUM = False

MISSING = [name for name, ok in (("chromium", CHROMIUM),
                                 ("chromedriver", CHROMEDRIVER),
                                 ("python3-selenium", HAVE_SELENIUM)) if not ok]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def write_wav(path, rate, channels, width, frames, float_samples=False):
    """frames: per-channel tuples of integer samples (floats for a float
    WAV, whose header the wave module cannot write), or the data chunk's
    bytes."""
    if isinstance(frames, bytes):
        data = frames
    elif width == 3:
        data = b"".join(struct.pack("<i", v)[:3] for f in frames for v in f)
    else:
        fmt = {1: "B", 2: "h", 4: "f" if float_samples else "i"}[width]
        data = b"".join(struct.pack("<" + fmt * channels, *f) for f in frames)
    fmt_chunk = struct.pack("<HHIIHH", 3 if float_samples else 1, channels,
                            rate, rate * channels * width, channels * width,
                            8 * width)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt_chunk)) + fmt_chunk
            + b"data" + struct.pack("<I", len(data)) + data
            + (b"\0" if len(data) % 2 else b""))
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def run_cli(args, cwd):
    done = subprocess.run([PARTIALS] + args, cwd=cwd, capture_output=True,
                          check=False)
    if done.returncode != 0:
        raise AssertionError(f"{PARTIALS} {args}: status {done.returncode}: "
                             f"{done.stderr.decode(errors='replace')}")
    return done.stdout


def cli_says(args, cwd):
    """Status, output and the first thing dodudov-partials says on standard
    error, without its name."""
    done = subprocess.run([PARTIALS] + args, cwd=cwd, capture_output=True,
                          check=False)
    said = done.stderr.decode(errors="replace").split("\n", 1)[0]
    prefix = "dodudov-partials: "
    return done.returncode, done.stdout, \
        said[len(prefix):] if said.startswith(prefix) else said


def csv_rows(text):
    """The rows of a CSV below its header, as lists of fields."""
    return [line.split(",") for line in text.decode().splitlines()[1:]]


def count_entries(listing):
    """Entries of a partial list: the lines between #data and the blank."""
    lines = listing.split(b"\r\n")
    start = lines.index(b"#data") + 1
    return lines[start:].index(b"")


@unittest.skipIf(MISSING and not IN_CI,
                 "needs " + ", ".join(MISSING) + " (fails instead under CI)")
class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if MISSING:
            raise AssertionError("missing " + ", ".join(MISSING))
        for need in (DIST, PARTIALS, EXAMPLES):
            if not need or not os.path.exists(need):
                raise AssertionError(f"not configured or missing: {need!r}")
        cls.work = tempfile.mkdtemp(prefix="dodudov-web-")
        cls.downloads = os.path.join(cls.work, "downloads")
        os.mkdir(cls.downloads)
        handler = functools.partial(QuietHandler, directory=DIST)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        cls.url = f"http://127.0.0.1:{cls.server.server_address[1]}/"
        cls.thread = threading.Thread(target=cls.server.serve_forever,
                                      daemon=True)
        cls.thread.start()
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        flags = ["--headless", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,1500",
                 "--user-data-dir=" + os.path.join(cls.work, "profile")]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses root otherwise.
        for flag in flags:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        options.add_experimental_option("prefs", {
            "download.default_directory": cls.downloads,
            "download.prompt_for_download": False,
        })
        try:
            cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER),
                                          options=options)
        except Exception:
            cls.server.shutdown()
            cls.server.server_close()
            raise
        cls.driver.execute_cdp_cmd("Page.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": cls.downloads})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        cls.server.server_close()
        cls.thread.join()
        shutil.rmtree(cls.work, ignore_errors=True)

    # ---- helpers ----

    def setUp(self):
        self.driver.get(self.url)
        self.wait_state(("idle",))
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def tearDown(self):
        # Nothing the page did may have raised an error in the console.
        errors = [e["message"] for e in self.driver.get_log("browser")
                  if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def el(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def wait_state(self, states, timeout=120):
        WebDriverWait(self.driver, timeout).until(
            lambda d: d.find_element(By.TAG_NAME, "body")
            .get_attribute("data-state") in states)
        return self.el("message").text

    def load(self, path, expect=("ready",)):
        self.el("file-input").send_keys(path)
        # A new file first takes the page out of its settled state.
        time.sleep(0.2)
        self.wait_state(expect + ("error",))
        state = self.driver.find_element(By.TAG_NAME, "body") \
            .get_attribute("data-state")
        if state not in expect:
            self.fail(f"page says: {self.el('message').text}")

    def set_option(self, select_id, value):
        self.driver.execute_script(
            "const s = document.getElementById(arguments[0]);"
            "s.value = arguments[1];"
            "s.dispatchEvent(new Event('change'));", select_id, value)

    def analyse(self):
        self.el("analyse").click()
        time.sleep(0.2)
        self.wait_state(("ready", "error"))
        self.assertEqual(self.el("message").text, "")

    def set_text(self, field_id, value):
        """Types a whole value into a field, as a person ends an edit."""
        self.driver.execute_script(
            "const s = document.getElementById(arguments[0]);"
            "s.value = arguments[1];"
            "s.dispatchEvent(new Event('input'));"
            "s.dispatchEvent(new Event('change'));", field_id, value)

    def set_frames(self, frame, hop):
        if not self.el("frames").is_selected():
            self.el("frames").click()
        for field, value in (("frame-ms", frame), ("hop-ms", hop)):
            self.el(field).clear()
            self.el(field).send_keys(value)

    def set_threshold(self, value):
        self.driver.execute_script(
            "const s = document.getElementById('threshold');"
            "s.value = arguments[0];"
            "s.dispatchEvent(new Event('input'));", value)

    def download(self, button_id, name):
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.el(button_id).click()
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(path) and not any(
                    n.endswith(".crdownload") for n in os.listdir(self.downloads)):
                with open(path, "rb") as f:
                    return f.read()
            time.sleep(0.05)
        self.fail(f"no download {name} in {os.listdir(self.downloads)}")

    def count(self):
        return int(self.driver.find_element(By.TAG_NAME, "body")
                   .get_attribute("data-count"))

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(ARTIFACTS, name))

    # ---- tests ----

    def check_downloads(self, base, cli_args, cwd, formats=("list", "csv",
                                                             "json")):
        """The page's files against dodudov-partials with these arguments."""
        buttons = {"list": ("download-list", "txt"),
                   "csv": ("download-csv", "csv"),
                   "json": ("download-json", "json")}
        for fmt in formats:
            button, ext = buttons[fmt]
            with self.subTest(fmt=fmt, args=cli_args):
                got = self.download(button, f"{base}.{ext}")
                want = run_cli(["-q", "-f", fmt] + cli_args + ["-"], cwd)
                self.assertEqual(got, want)

    def test_chord_raw_gives_the_command_lines_files(self):
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        self.assertIn("4,410 samples", self.el("info-duration").text)
        self.assertEqual(self.el("info-clipped").text, "0")
        # Magnitude, the default, then the classic sine mode.
        self.check_downloads("chord", ["--raw", "chord.raw"], EXAMPLES)
        self.driver.execute_script("window.scrollTo(0, 0);")
        self.screenshot("chord.png")
        self.set_option("mode", "sine")
        self.analyse()
        self.check_downloads("chord", ["--raw", "-m", "sine", "chord.raw"],
                             EXAMPLES)
        # The slider: the count follows the command line's list at each
        # threshold, and so do the files.
        for threshold in (-128, 5, 40, 126, 127):
            self.set_threshold(threshold)
            want = run_cli(["--raw", "-m", "sine", "-t", str(threshold),
                            "chord.raw", "-"], EXAMPLES)
            self.assertEqual(self.count(), count_entries(want), threshold)
        self.check_downloads("chord", ["--raw", "-m", "sine", "-t", "127",
                                       "chord.raw"], EXAMPLES, ("list",))
        self.set_threshold(0)
        self.screenshot("chord-sine.png")

    def test_peaks_and_frames_give_the_command_lines_files(self):
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        self.assertFalse(self.el("spectrogram-box").is_displayed())
        self.el("peaks").click()
        self.analyse()
        self.check_downloads("chord", ["--raw", "-p", "chord.raw"], EXAMPLES)
        self.set_threshold(10)
        listed = self.count()
        want = run_cli(["--raw", "-p", "-t", "10", "chord.raw", "-"], EXAMPLES)
        self.assertEqual(listed, count_entries(want))
        self.assertGreaterEqual(listed, 4)
        self.check_downloads("chord", ["--raw", "-p", "-t", "10", "chord.raw"],
                             EXAMPLES, ("csv",))
        self.el("frames").click()
        for field, value in (("frame-ms", "50"), ("hop-ms", "20")):
            self.el(field).clear()
            self.el(field).send_keys(value)
        self.analyse()
        self.assertTrue(self.el("spectrogram-box").is_displayed())
        self.assertFalse(self.el("download-list").is_enabled())
        self.check_downloads("chord", ["--raw", "-p", "-t", "10", "--frames",
                                       "50", "--hop", "20", "chord.raw"],
                             EXAMPLES, ("csv", "json"))
        self.screenshot("chord-frames.png")

    def find_tracks(self):
        self.el("find-tracks").click()
        time.sleep(0.2)
        self.wait_state(("ready", "error"))
        self.assertEqual(self.el("message").text, "")

    def bright_at(self, time_s, hz, duration):
        """The most nearly white of the tracks canvas's pixels about a time
        and frequency (log axis): 255 for white."""
        return self.driver.execute_script("""
            const c = document.getElementById('tracks');
            const [x0, y0, x1, y1] = c.dataset.plot.split(',').map(Number);
            const x = x0 + arguments[0] / arguments[2] * (x1 - x0);
            const rise = Math.log(arguments[1] / 20) / Math.log(11025 / 20);
            const y = y1 - rise * (y1 - y0);
            const r = window.devicePixelRatio || 1;
            const d = c.getContext('2d').getImageData(
                Math.round(x * r) - 1, Math.round(y * r) - 1, 3, 3).data;
            let most = 0;
            for (let i = 0; i < d.length; i += 4) {
              most = Math.max(most, Math.min(d[i], d[i + 1], d[i + 2]));
            }
            return most;""", time_s, hz, duration)

    def test_tracks_give_the_command_lines_csv(self):
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        self.assertFalse(self.el("tracks-box").is_displayed())
        self.assertFalse(self.el("play-tracks").is_enabled())
        # The options the tracks take, each as the command line does.
        cases = [
            ({}, []),
            ({"fundamental": "auto", "max-tracks": "3"},
             ["--fundamental", "auto", "--max-tracks", "3"]),
            ({"max-tracks": "1"}, ["--max-tracks", "1"]),
            ({"min-track": "80", "window": "blackman-harris",
              "min-db": "-30"},
             ["--min-track", "80", "-w", "blackman-harris", "--min-db",
              "-30"]),
        ]
        for fields, args in cases:
            with self.subTest(args=args):
                self.set_option("fundamental", fields.get("fundamental",
                                                          "none"))
                self.set_option("window", fields.get("window", "hann"))
                for field, default in (("max-tracks", "100"),
                                       ("min-track", "25"), ("min-db", "-60")):
                    self.set_text(field, fields.get(field, default))
                self.find_tracks()
                want = run_cli(["-q", "--raw", "--tracks"] + args +
                               ["chord.raw", "-"], EXAMPLES)
                got = self.download("download-tracks", "chord-tracks.csv")
                self.assertEqual(got, want)
                tracks = len({row[0] for row in csv_rows(want)})
                self.assertEqual(self.driver.find_element(
                    By.TAG_NAME, "body").get_attribute("data-tracks"),
                    str(tracks))
                self.assertEqual(self.el("track-count").text,
                                 f"{tracks} track" + "s" * (tracks > 1))
        # A part of the sound: a new conversion, whose tracks are found anew.
        self.set_text("from", "0.05")
        time.sleep(0.2)
        self.wait_state(("ready",))
        self.assertFalse(self.el("tracks-box").is_displayed())
        self.find_tracks()
        self.assertEqual(self.download("download-tracks", "chord-tracks.csv"),
                         run_cli(["-q", "--raw", "--tracks", "--from", "0.05",
                                  "--min-track", "80", "-w", "blackman-harris",
                                  "--min-db", "-30", "chord.raw", "-"],
                                 EXAMPLES))

    def test_tracks_are_drawn_over_the_spectrogram_and_played(self):
        # A tone with vibrato and three harmonics, fading out: tracks that
        # bend, labelled as harmonics.
        seconds = 1.2
        path = os.path.join(self.work, "vibrato.wav")
        frames = []
        phase = 0.0
        for j in range(round(22050 * seconds)):
            phase += 2 * math.pi * (330 + 12 * math.sin(2 * math.pi * 5 *
                                                        j / 22050)) / 22050
            fade = 1 - j / (22050 * seconds)
            frames.append((round(fade * sum(
                8000 / h * math.sin(h * phase) for h in (1, 2, 3))),))
        write_wav(path, 22050, 1, 2, frames)
        self.load(path)
        self.set_frames("50", "10")
        self.analyse()
        self.set_option("fundamental", "auto")
        self.find_tracks()
        want = run_cli(["-q", "--tracks", "--fundamental", "auto",
                        "vibrato.wav", "-"], self.work)
        self.assertEqual(self.download("download-tracks",
                                       "vibrato-tracks.csv"), want)
        # Drawn: white on a track's points, not well away from them.
        points = csv_rows(want)
        self.assertGreaterEqual(len({row[0] for row in points}), 3)
        self.assertTrue(self.el("tracks-box").is_displayed())
        for row in points[::17]:
            t, hz = float(row[1]), float(row[2])
            with self.subTest(t=t, hz=hz):
                self.assertGreater(self.bright_at(t, hz, seconds), 200)
        self.assertLess(self.bright_at(0.6, 100, seconds), 100)
        # The hover reads out the nearest point.
        t, hz = float(points[5][1]), float(points[5][2])
        canvas = self.el("tracks")
        x0, y0, x1, y1 = map(float, canvas.get_attribute("data-plot")
                             .split(","))
        ActionChains(self.driver).move_to_element_with_offset(
            canvas,
            round(x0 + t / seconds * (x1 - x0) - canvas.size["width"] / 2),
            round(y1 - math.log(hz / 20) / math.log(11025 / 20) * (y1 - y0)
                  - canvas.size["height"] / 2)).perform()
        self.assertRegex(self.el("track-readout").text,
                         r"^track \d+: [\d.]+ Hz at [\d.]+ s, -?[\d.]+ dB, "
                         r"harmonic \d+$")
        self.driver.execute_script(
            "document.getElementById('tracks-section').scrollIntoView();")
        self.screenshot("tracks.png")
        # Playing the resynthesis, at the output's rate, and stopping.
        self.el("play-tracks").click()
        WebDriverWait(self.driver, 10).until(
            lambda d: self.el("stop").is_enabled())
        body = self.driver.find_element(By.TAG_NAME, "body")
        rate = self.driver.execute_script(
            "return new AudioContext().sampleRate;")
        self.assertEqual(body.get_attribute("data-played-rate"), str(rate))
        self.assertEqual(body.get_attribute("data-playing"), "tracks")
        # Muting a partial starts the partials again only when they play.
        self.driver.find_element(
            By.CSS_SELECTOR, "#partial-table tbody button").click()
        self.assertEqual(body.get_attribute("data-playing"), "tracks")
        self.el("stop").click()
        self.assertFalse(self.el("stop").is_enabled())
        self.assertIsNone(body.get_attribute("data-playing"))

    def test_tracks_say_what_the_command_line_says(self):
        # No tracks, frames longer than the sound, and options out of range.
        chord = os.path.join(EXAMPLES, "chord.raw")
        silent = os.path.join(self.work, "silent-tracks.raw")
        with open(silent, "wb") as f:
            f.write(bytes([128]) * 3000)
        short = os.path.join(self.work, "short.raw")
        with open(short, "wb") as f:
            f.write(bytes([128, 160]) * 1000)
        cases = [
            # (file, fields, cli arguments, where the page says it)
            (silent, {}, [], "track-count"),
            (chord, {"min-track": "60000"}, ["--min-track", "60000"],
             "track-count"),
            (short, {}, [], "message"),
            (chord, {"max-tracks": "0"}, ["--max-tracks", "0"], "message"),
            (chord, {"min-track": "-1"}, ["--min-track", "-1"], "message"),
        ]
        for path, fields, args, where in cases:
            name = os.path.basename(path)
            with self.subTest(args=args, name=name):
                status, _, said = cli_says(["-q", "--raw", "--tracks"] + args +
                                           [name, "-"], os.path.dirname(path))
                self.assertNotEqual(said, "")
                self.assertEqual(status != 0, where == "message")
                self.driver.get(self.url)
                self.wait_state(("idle",))
                self.load(path)
                for field, value in fields.items():
                    self.set_text(field, value)
                self.el("find-tracks").click()
                time.sleep(0.2)
                self.wait_state(("ready", "error"))
                self.assertEqual(self.el(where).text, said)
                # About the tracks, not the file: its details stay.
                self.assertTrue(self.el("file-info").is_displayed())

    def test_spectrum_zooms_by_dragging_and_reads_out_on_hover(self):
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        canvas = self.el("spectrum")
        width = canvas.size["width"]
        for axis in ("linear", "log"):
            with self.subTest(axis=axis):
                self.set_option("axis", axis)
                self.el("reset-zoom").click()
                self.assertEqual(canvas.get_attribute("data-range"),
                                 "20.0-11025.0")
                # Drag across the middle fifth of the plot.
                ActionChains(self.driver) \
                    .move_to_element_with_offset(canvas, -width // 10, 0) \
                    .click_and_hold() \
                    .move_to_element_with_offset(canvas, width // 10, 0) \
                    .release().perform()
                lo, hi = map(float,
                             canvas.get_attribute("data-range").split("-"))
                self.assertLess(hi - lo, 0.5 * (11025 - 20))
                self.assertGreater(lo, 20)
                ActionChains(self.driver).move_to_element(canvas).perform()
                self.assertRegex(self.el("readout").text,
                                 r"^pointer at [\d.]+ Hz")
                ActionChains(self.driver).double_click(canvas).perform()
                self.assertEqual(canvas.get_attribute("data-range"),
                                 "20.0-11025.0")
        self.set_option("draw", "line")
        # Keyboard zoom: in, then the whole range again.
        canvas.send_keys("+")
        self.assertNotEqual(canvas.get_attribute("data-range"),
                            "20.0-11025.0")
        canvas.send_keys("0")
        self.assertEqual(canvas.get_attribute("data-range"), "20.0-11025.0")

    def test_keyboard_moves_between_partials_and_mutes(self):
        self.set_option("mode", "sine")
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        self.set_threshold(30)
        canvas = self.el("spectrum")
        canvas.send_keys(Keys.HOME)
        first = self.el("readout").text
        self.assertRegex(first, r"^\d+ Hz, level -?\d+ \(listed\)$")
        canvas.send_keys("m")
        self.assertIn("muted", self.el("readout").text)
        canvas.send_keys(Keys.ARROW_RIGHT)
        self.assertNotEqual(self.el("readout").text, first)
        rows = self.driver.find_elements(By.CSS_SELECTOR,
                                         "#partial-table tbody tr.muted")
        self.assertEqual(len(rows), 1)
        # Playing: the resynthesis starts, follows a solo, and stops.
        self.el("play-synth").click()
        WebDriverWait(self.driver, 10).until(
            lambda d: self.el("stop").is_enabled())
        solo = self.driver.find_element(
            By.CSS_SELECTOR, "#partial-table tbody tr:not(.muted) button")
        solo.click()  # the table is drawn anew
        pressed = self.driver.find_elements(
            By.CSS_SELECTOR, "#partial-table button[aria-pressed=true]")
        # The first row stays muted, the next is soloed.
        self.assertEqual([b.text for b in pressed], ["Mute", "Solo"])
        self.assertTrue(self.el("stop").is_enabled())
        self.el("stop").click()
        self.assertFalse(self.el("stop").is_enabled())

    def test_wavs_at_the_analyser_rate_give_the_command_lines_files(self):
        # WAVs at 22050/s skip the browser's decoder (which scales 16-bit
        # samples differently): read as libsndfile reads them, then mixed and
        # quantised by the same code as the command line's.
        def tone(j, hz, amplitude, phase=0.0):
            return amplitude * math.sin(2 * math.pi * hz * j / 22050 + phase)
        n = 22050 // 4
        cases = [
            ("stereo16.wav", 2, 2, False,
             [(round(tone(j, 261.63, 12000)), round(tone(j, 392, -7000, 1)))
              for j in range(n)]),
            ("mono24.wav", 1, 3, False,
             [(round(tone(j, 440, 3e6) - 2e6),) for j in range(n)]),
            ("float.wav", 2, 4, True,
             [(tone(j, 330, 0.5), tone(j, 523.25, -0.9)) for j in range(n)]),
            ("u8.wav", 1, 1, False,
             [(128 + round(tone(j, 440, 90)),) for j in range(3000)]),
        ]
        for name, channels, width, is_float, frames in cases:
            with self.subTest(name=name):
                path = os.path.join(self.work, name)
                write_wav(path, 22050, channels, width, frames, is_float)
                self.load(path)
                self.assertEqual(self.el("info-rate").text, "22,050/s")
                self.assertEqual(self.el("info-channels").text, str(channels))
                self.assertIn("not decoded", self.el("info-route").text)
                self.check_downloads(name[:-4], [name], self.work)
        # The last, unnormalised.
        self.el("normalise").click()
        time.sleep(0.2)
        self.wait_state(("ready",))
        self.check_downloads("u8", ["--no-normalize", "u8.wav"], self.work)

    def test_a_wav_at_48000_gives_the_command_lines_files_to_24000_hz(self):
        # A 23 kHz tone, above the classic analysis's 11025 Hz, and a 1 kHz
        # one, in a 16-bit stereo WAV at 48000/s: read as libsndfile reads
        # it and analysed at its own rate, from 20 to 24000 Hz.
        rate = 48000
        frames = [(round(9000 * math.sin(2 * math.pi * 23000 * j / rate)),
                   round(6000 * math.sin(2 * math.pi * 1000 * j / rate)))
                  for j in range(rate // 2)]
        name = "high48.wav"
        write_wav(os.path.join(self.work, name), rate, 2, 2, frames)
        self.load(os.path.join(self.work, name))
        self.assertEqual(self.el("info-rate").text, "48,000/s")
        self.assertTrue(self.el("info-analysis-rate").text.startswith(
            "48,000/s: 20..24,000 Hz"))
        self.assertIn("24,000 samples at 48,000/s",
                      self.el("info-duration").text)
        self.assertIn("not decoded", self.el("info-route").text)
        self.assertEqual(self.el("spectrum").get_attribute("data-range"),
                         "20.0-24000.0")
        self.check_downloads("high48", [name], self.work, ("csv", "json"))
        # The partial list holds 20..11025 Hz: refused as the command line
        # refuses --rate 48000 with it.
        self.assertFalse(self.el("download-list").is_enabled())
        self.assertIn("A partial list holds 20..11025 Hz",
                      self.el("download-note").text)
        self.el("peaks").click()
        self.analyse()
        self.check_downloads("high48", ["-p", name], self.work, ("csv",))
        peaks = [float(row[1]) for row in csv_rows(
            self.download("download-csv", "high48.csv"))]
        self.assertTrue(any(abs(f - 23000) < 1 for f in peaks), peaks)
        self.set_frames("100", "50")
        self.analyse()
        self.check_downloads("high48", ["-p", "--frames", "100", "--hop",
                                        "50", name], self.work,
                             ("csv", "json"))
        self.assertEqual(self.el("spectrogram").get_attribute("data-top"),
                         "24000")
        # Its tracks, at 48000/s too; played at the output's rate, silent
        # where at half of it or above.
        self.find_tracks()
        for button, fmt, ext in (("download-tracks-json", "json", "json"),
                                 ("download-tracks-sdif", "sdif", "sdif"),
                                 ("download-tracks-spear", "spear", "txt")):
            with self.subTest(fmt=fmt):
                self.assertEqual(
                    self.download(button, f"high48-tracks.{ext}"),
                    run_cli(["-q", "--tracks", "-f", fmt, name, "-"],
                            self.work))
        want = run_cli(["-q", "--tracks", name, "-"], self.work)
        self.assertEqual(self.download("download-tracks", "high48-tracks.csv"),
                         want)
        self.assertEqual(self.el("tracks").get_attribute("data-top"),
                         "24000")
        self.el("play-tracks").click()
        body = self.driver.find_element(By.TAG_NAME, "body")
        WebDriverWait(self.driver, 30).until(
            lambda d: body.get_attribute("data-playing") == "tracks")
        played = int(body.get_attribute("data-played-rate"))
        highest = {}
        for row in csv_rows(want):
            highest[row[0]] = max(highest.get(row[0], 0), float(row[2]))
        self.assertEqual(body.get_attribute("data-silenced"), str(
            sum(1 for f in highest.values() if f >= played / 2)))
        self.el("stop").click()
        # The sine mode stays at 22050/s, on the browser's resampling.
        self.el("frames").click()
        self.set_option("mode", "sine")
        self.analyse()
        self.assertEqual(self.el("spectrum").get_attribute("data-range"),
                         "20.0-11025.0")
        samples = self.download("download-samples", "high48-samples.raw")
        self.assertAlmostEqual(len(samples), 22050 // 2, delta=1)
        with open(os.path.join(self.work, "high48-samples.raw"), "wb") as f:
            f.write(samples)
        self.check_downloads("high48", ["--raw", "-m", "sine",
                                        "high48-samples.raw"], self.work,
                             ("list", "csv"))

    def test_decoded_files_match_the_command_line_on_their_samples(self):
        # 16-bit stereo at 44.1 kHz, read by the page itself; FLAC at 32 kHz
        # and Ogg Vorbis at 44.1 kHz made from it by sox, which the browser
        # decodes at their own rates (scaling 16-bit samples its own way); a
        # WAV at 4000/s, below the rates analysed, which the browser
        # resamples to 8000/s. The page's own samples give the command
        # line's files.
        path = os.path.join(self.work, "tone.wav")
        frames = []
        for j in range(44100 // 4):
            t = j / 44100
            left = round(12000 * math.sin(2 * math.pi * 523.25 * t))
            right = round(9000 * math.sin(2 * math.pi * 784 * t))
            frames.append((left, right))
        write_wav(path, 44100, 2, 2, frames)
        low = os.path.join(self.work, "low.wav")
        write_wav(low, 4000, 2, 2, frames[:1000])
        # (name, the rate shown, the analysis rate, its sample count, the
        # route, whether the command line on the file itself gives the same)
        cases = [("tone.wav", 44100, 44100, 44100 // 4, "not decoded", True),
                 ("low.wav", 4000, 8000, 2000, "outside the rates analysed",
                  False)]
        sox = shutil.which("sox")
        if sox:
            for name, rate in (("tone32.flac", 32000), ("tone.ogg", 44100)):
                subprocess.run([sox, path, "-r", str(rate),
                                os.path.join(self.work, name)], check=True)
                cases.append((name, rate, rate, rate // 4,
                              "decoded at its own rate", False))
        elif IN_CI:
            self.fail("sox is missing")
        # The magnitude mode's 16-bit samples come as a WAV, which
        # --no-normalize reads as they are; the sine mode's bytes as .raw.
        for name, rate, analysed, count, route, exact in cases:
            with self.subTest(name=name):
                base = name.rsplit(".", 1)[0]
                self.set_option("mode", "magnitude")
                self.load(os.path.join(self.work, name))
                self.assertEqual(self.el("info-rate").text,
                                 f"{rate:,}/s")
                self.assertTrue(self.el("info-analysis-rate").text.startswith(
                    f"{analysed:,}/s: 20..{analysed // 2:,} Hz"))
                self.assertEqual(self.el("info-channels").text, "2")
                self.assertIn(route, self.el("info-route").text)
                if exact:
                    self.check_downloads(base, [name], self.work,
                                         ("csv", "json"))
                for mode, ext, args in (
                        ("magnitude", "wav", ["--no-normalize"]),
                        ("sine", "raw", ["--raw", "-m", "sine"])):
                    if mode == "sine":
                        self.set_option("mode", "sine")
                        self.analyse()
                    samples = self.download("download-samples",
                                            f"{base}-samples.{ext}")
                    width = 1 if ext == "raw" else 2
                    header = 0 if ext == "raw" else 44
                    want = count if mode == "magnitude" else 22050 // 4
                    # Ogg Vorbis decodes to about its length.
                    self.assertAlmostEqual((len(samples) - header) / width,
                                           want,
                                           delta=want / 50 if "ogg" in name
                                           else 1)
                    if ext == "wav":
                        self.assertEqual(struct.unpack("<I", samples[24:28]),
                                         (analysed,))
                    with open(os.path.join(self.work, f"{base}-samples.{ext}"),
                              "wb") as f:
                        f.write(samples)
                    self.check_downloads(
                        base, args + [f"{base}-samples.{ext}"], self.work,
                        ("list", "csv") if mode == "sine" or analysed == 22050
                        else ("csv",))

    def test_wavs_are_quantised_as_each_mode_needs(self):
        # The magnitude mode takes 16 bits of each sample and the sine mode
        # bytes, each from the same doubles, as the command line does: a
        # sound too quiet for the bytes is still there in 16 bits, and a loud
        # one clips as bytes but not in 16 bits.
        n = 22050 // 4
        quiet = [(round(60 * math.sin(2 * math.pi * 440 * j / 22050) +
                        30 * math.sin(2 * math.pi * 1000 * j / 22050)),)
                 for j in range(n)]
        # 551.25 Hz: every 40th sample is a crest of 0.999.
        loud = [(0.999 * math.sin(2 * math.pi * j / 40),) for j in range(n)]
        self.el("normalise").click()
        for name, width, is_float, frames in (("quiet16.wav", 2, False, quiet),
                                              ("loud.wav", 4, True, loud)):
            with self.subTest(name=name):
                path = os.path.join(self.work, name)
                write_wav(path, 22050, 1, width, frames, is_float)
                self.set_option("mode", "magnitude")
                self.load(path)
                for mode in ("magnitude", "sine"):
                    if mode == "sine":
                        self.set_option("mode", "sine")
                        self.analyse()
                    args = ["-m", mode, "--no-normalize", name]
                    _, _, said = cli_says(["-q", "-f", "csv"] + args + ["-"],
                                          self.work)
                    clipped = said.split(" ")[1] if said.startswith(
                        "warning:") else "0"
                    self.assertEqual(self.el("info-clipped").text, clipped,
                                     mode)
                    self.check_downloads(name[:-4], args, self.work)
                    if name == "quiet16.wav":
                        # Bytes of this sound are all 128.
                        self.assertEqual(self.count() > 0, mode == "magnitude")
                    if name == "loud.wav":
                        self.assertEqual(clipped != "0", mode == "sine")

    def test_progress_moves_during_a_long_analysis(self):
        path = os.path.join(self.work, "eight.raw")
        with open(path, "wb") as f:
            f.write(bytes((j * 7919) % 251 + 2 for j in range(22050 * 8)))
        self.driver.execute_script("""
            window.seenProgress = [];
            new MutationObserver(() => window.seenProgress.push(
                document.getElementById('progress').getAttribute('value')))
              .observe(document.getElementById('progress'),
                       {attributes: true});""")
        self.load(path)
        seen = self.driver.execute_script("return window.seenProgress;")
        between = [v for v in seen if v is not None and 0 < int(v) < 1000]
        self.assertTrue(between, seen)
        self.assertEqual(seen[-1], "1000")
        # Eight seconds: the average of fifteen one-second frames.
        self.check_downloads("eight", ["--raw", "eight.raw"], self.work,
                             ("csv", "json"))

    def test_channels_are_refused_exactly_where_the_command_line_refuses(self):
        # libsndfile opens up to its own limit: the page takes the same
        # files and refuses the others with the same words, at the rate the
        # page reads itself and at one the browser would decode.
        for rate, channels in ((22050, 1024), (22050, 1025), (22050, 65535),
                               (44100, 1025)):
            name = f"c{channels}-{rate}.wav"
            with self.subTest(name=name):
                path = os.path.join(self.work, name)
                write_wav(path, rate, channels, 1,
                          [tuple(128 + (j * 37 + c) % 100 - 50
                                 for c in range(channels))
                           for j in range(3)])
                done = subprocess.run([PARTIALS, "-q", name, "-"],
                                      cwd=self.work, capture_output=True,
                                      check=False)
                self.driver.get(self.url)
                self.wait_state(("idle",))
                if done.returncode == 0:
                    self.load(path)
                    self.check_downloads(name[:-4], [name], self.work,
                                         ("list",))
                    continue
                # "dodudov-partials: cannot open NAME: REASON"
                said = done.stderr.decode().strip().split(": ", 1)[1]
                self.assertIn("Too many channels specified", said)
                self.load(path, expect=("error",))
                self.assertIn(said, self.el("message").text)

    def test_long_sounds_are_refused_before_they_are_held(self):
        # 61 s, as a WAV the page reads itself, as one the browser decodes
        # and as a FLAC: each refused from its header, with no decoding and
        # no channel array of the whole length. A mu-law WAV's header does
        # not say (to the page): refused once decoded, before the copy.
        seconds = 61
        cases = []
        u8 = os.path.join(self.work, "long-u8.wav")
        write_wav(u8, 22050, 1, 1,
                  bytes(range(120, 137)) * (22050 * seconds // 17 + 1))
        cases.append((u8, 0))
        stereo = os.path.join(self.work, "long-44100.wav")
        write_wav(stereo, 44100, 2, 2,
                  struct.pack("<8h", *range(-400, 400, 100)) *
                  (44100 * seconds // 4 + 1))
        cases.append((stereo, 0))
        sox = shutil.which("sox")
        if sox:
            flac = os.path.join(self.work, "long.flac")
            subprocess.run([sox, stereo, flac], check=True)
            cases.append((flac, 0))
            mu_law = os.path.join(self.work, "long-mu-law.wav")
            subprocess.run([sox, stereo, "-e", "u-law", mu_law], check=True)
            cases.append((mu_law, 1))
        elif IN_CI:
            self.fail("sox is missing")
        for path, decodes in cases:
            with self.subTest(path=os.path.basename(path)):
                self.driver.get(self.url)
                self.wait_state(("idle",))
                self.driver.execute_script("""
                    window.held = {decoded: 0, longest: 0};
                    const Real = Float64Array;
                    window.Float64Array = new Proxy(Real, {
                      construct(target, args, newTarget) {
                        const made = Reflect.construct(target, args,
                                                       newTarget);
                        window.held.longest =
                            Math.max(window.held.longest, made.length);
                        return made;
                      }});
                    const decode = BaseAudioContext.prototype.decodeAudioData;
                    BaseAudioContext.prototype.decodeAudioData =
                        function (...args) {
                          ++window.held.decoded;
                          return decode.apply(this, args);
                        };""")
                self.load(path, expect=("error",))
                self.assertIn(f"This sound is {seconds}.0 s long",
                              self.el("message").text)
                self.assertIn("at most 60 s", self.el("message").text)
                held = self.driver.execute_script("return window.held;")
                self.assertEqual(held["decoded"], decodes)
                self.assertLess(held["longest"], 22050)

    def test_bad_files_get_their_message(self):
        cases = []
        empty = os.path.join(self.work, "empty.wav")
        open(empty, "wb").close()
        cases.append((empty, "is empty"))
        junk = os.path.join(self.work, "junk.ogg")
        with open(junk, "wb") as f:
            f.write(b"this is not a sound file at all " * 40)
        cases.append((junk, "cannot decode"))
        long_raw = os.path.join(self.work, "long.raw")
        with open(long_raw, "wb") as f:
            f.write(bytes([128, 140]) * (22050 * 31))
        cases.append((long_raw, "at most 60 s"))
        silent_wav = os.path.join(self.work, "nothing.wav")
        write_wav(silent_wav, 22050, 1, 1, [])
        cases.append((silent_wav, "holds no samples"))
        for path, text in cases:
            with self.subTest(path=os.path.basename(path)):
                self.driver.get(self.url)
                self.wait_state(("idle",))
                self.load(path, expect=("error",))
                self.assertIn(text, self.el("message").text)
                self.assertFalse(self.el("file-info").is_displayed())
        self.screenshot("bad-file.png")
        # Frames the page cannot hold, or that would take too long.
        ten_seconds = os.path.join(self.work, "ten.raw")
        with open(ten_seconds, "wb") as f:
            f.write(bytes([128, 150]) * (22050 * 5))
        # Frames of 1 ms are 22 samples, starting at round(22.05 i): 4410
        # samples make 200 of them, the most the page holds, and 4432 one
        # more.
        most = os.path.join(self.work, "most.raw")
        with open(most, "wb") as f:
            f.write(bytes([128, 150]) * 2205)
        one_more = os.path.join(self.work, "one-more.raw")
        with open(one_more, "wb") as f:
            f.write(bytes([128, 150]) * 2216)
        # Peaks hold few entries: many short frames are fine.
        two_seconds = os.path.join(self.work, "two.raw")
        with open(two_seconds, "wb") as f:
            f.write(bytes([128, 150]) * 22050)
        for path, frame, hop, peaks, text in (
                (most, "1", "1", False, "Analysed 200 frames"),
                (one_more, "1", "1", False, "more than 200 frames"),
                (ten_seconds, "1", "1", False, "more than 200 frames"),
                (two_seconds, "1", "1", True, "Analysed 2000 frames"),
                (ten_seconds, "1000", "1", True,
                 "more than that of 120 s of samples at 22050/s")):
            with self.subTest(path=os.path.basename(path), frame=frame,
                              hop=hop):
                self.driver.get(self.url)
                self.wait_state(("idle",))
                self.el("frames").click()
                if peaks:
                    self.el("peaks").click()
                for field, value in (("frame-ms", frame), ("hop-ms", hop)):
                    self.el(field).clear()
                    self.el(field).send_keys(value)
                if text.startswith("Analysed"):
                    self.load(path)
                    self.assertIn(text, self.el("status").text)
                else:
                    self.load(path, expect=("error",))
                    self.assertIn(text, self.el("message").text)
                    # The file itself was fine: its details stay.
                    self.assertTrue(self.el("file-info").is_displayed())

    def test_window_top_and_floor_give_the_command_lines_files(self):
        # The magnitude mode's options, each as the command line takes it;
        # the floor and the threshold move without a new analysis, and the
        # count follows the command line's rows.
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        self.assertEqual(self.el("min-db").get_attribute("value"), "-60")
        self.assertFalse(self.el("use-threshold").is_selected())
        for window, top, peaks in (("blackman-harris", "", False),
                                   ("rect", "7", False),
                                   ("hann", "2", True)):
            with self.subTest(window=window, top=top, peaks=peaks):
                self.set_option("window", window)
                self.set_text("top", top)
                if self.el("peaks").is_selected() != peaks:
                    self.el("peaks").click()
                self.analyse()
                args = (["--raw", "-w", window] +
                        (["--top", top] if top else []) +
                        (["-p"] if peaks else []) + ["chord.raw"])
                self.check_downloads("chord", args, EXAMPLES)
        self.set_option("window", "hann")
        self.set_text("top", "")
        self.el("peaks").click()
        self.analyse()
        for floor in ("-inf", "-20", "-6.02", "0", "-1000"):
            with self.subTest(floor=floor):
                self.set_text("min-db", floor)
                want = run_cli(["-q", "-f", "csv", "--raw", "--min-db", floor,
                                "chord.raw", "-"], EXAMPLES)
                self.assertEqual(self.count(), len(csv_rows(want)))
                self.check_downloads("chord", ["--raw", "--min-db", floor,
                                               "chord.raw"], EXAMPLES,
                                     ("csv", "json"))
        # A threshold and a floor together; then no threshold again.
        self.set_text("min-db", "-30")
        self.set_threshold(20)
        self.check_downloads("chord", ["--raw", "--min-db", "-30", "-t", "20",
                                       "chord.raw"], EXAMPLES)
        self.el("use-threshold").click()
        self.check_downloads("chord", ["--raw", "--min-db", "-30",
                                       "chord.raw"], EXAMPLES, ("json",))
        # The top of each frame, in frames of another window.
        self.set_option("window", "blackman-harris")
        self.set_text("top", "3")
        self.set_frames("50", "25")
        self.analyse()
        self.check_downloads("chord", ["--raw", "--min-db", "-30", "-w",
                                       "blackman-harris", "--top", "3",
                                       "--frames", "50", "--hop", "25",
                                       "chord.raw"], EXAMPLES, ("csv", "json"))

    def test_table_and_readout_show_the_command_lines_db(self):
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        self.el("peaks").click()
        self.analyse()
        want = csv_rows(run_cli(["-q", "-f", "csv", "--raw", "-p",
                                 "chord.raw", "-"], EXAMPLES))
        rows = [[td.text for td in tr.find_elements(By.TAG_NAME, "td")[:3]]
                for tr in self.driver.find_elements(
                    By.CSS_SELECTOR, "#partial-table tbody tr")]
        # frequency_hz, level and magnitude_db, to the table's decimals.
        self.assertEqual(rows, [[r[1], r[2], r[7]] for r in want])
        self.assertIn("0.000", [r[2] for r in rows])
        self.el("spectrum").send_keys(Keys.HOME)
        self.assertRegex(self.el("readout").text,
                         r"^[\d.]+ Hz, level \d+, -?\d+\.\d{3} dB \(listed\)$")
        self.set_frames("50", "50")
        self.analyse()
        self.assertTrue(self.el("spectrogram-box").is_displayed())
        self.screenshot("chord-db.png")

    def test_the_page_says_what_the_command_line_says(self):
        # Refusals and notes, each in the command line's words: options out
        # of range, frames too long for the mode or the input, a part that
        # is empty or starts past the end, and runs that list nothing.
        chord = os.path.join(EXAMPLES, "chord.raw")
        silent = os.path.join(self.work, "silent.raw")
        with open(silent, "wb") as f:
            f.write(bytes([128]) * 3000)
        cases = [
            # (file, fields, frames, cli arguments, where the page says it)
            (chord, {"top": "0"}, None, ["--top", "0"], "message"),
            (chord, {"top": "11007"}, None, ["--top", "11007"], "message"),
            (chord, {"min-db": "5"}, None, ["--min-db", "5"], "message"),
            (chord, {"min-db": "-1e3"}, None, ["--min-db", "-1e3"], "message"),
            (chord, {}, ("1001", "1001"), ["-f", "csv", "--frames", "1001"],
             "message"),
            (chord, {}, ("500", "500"), ["-f", "csv", "--frames", "500"],
             "message"),
            (chord, {"from": "1"}, None, ["--from", "1"], "message"),
            (chord, {"from": "0.2"}, None, ["--from", "0.2"], "message"),
            (chord, {"from": "0.1", "to": "0.1"}, None,
             ["--from", "0.1", "--to", "0.1"], "message"),
            (chord, {"to": "1.2.3"}, None, ["--to", "1.2.3"], "message"),
            (chord, {"min-db": "0", "threshold": "127"}, None,
             ["--min-db", "0", "-t", "127"], "nothing"),
            (silent, {}, None, [], "nothing"),
        ]
        for path, fields, frames, args, where in cases:
            name = os.path.basename(path)
            with self.subTest(args=args, name=name):
                status, _, said = cli_says(["-q", "--raw"] + args + [name, "-"],
                                           os.path.dirname(path))
                self.assertNotEqual(said, "")
                self.driver.get(self.url)
                self.wait_state(("idle",))
                for field in ("from", "to"):
                    if field in fields:
                        self.set_text(field, fields[field])
                if frames:
                    self.set_frames(*frames)
                self.load(path, expect=("ready", "error"))
                for field in ("top", "min-db"):
                    if field in fields:
                        self.set_text(field, fields[field])
                if "top" in fields:
                    self.el("analyse").click()
                    self.wait_state(("error",))
                if "threshold" in fields:
                    self.set_threshold(int(fields["threshold"]))
                if where == "message":
                    self.assertNotEqual(status, 0)
                    self.assertEqual(self.el("message").text, said)
                else:
                    self.assertEqual(status, 0)
                    self.assertEqual(self.count(), 0)
                    self.assertEqual(self.el("table-note").text, said)
                    self.assertEqual(self.driver.find_element(
                        By.TAG_NAME, "body").get_attribute("data-nothing"),
                        said)

    def test_a_part_of_the_sound_gives_the_command_lines_files(self):
        self.set_text("from", "0.05")
        self.set_text("to", "0.15")
        self.load(os.path.join(EXAMPLES, "chord.raw"))
        args = ["--raw", "--from", "0.05", "--to", "0.15", "chord.raw"]
        self.check_downloads("chord", args, EXAMPLES)
        self.set_option("mode", "sine")
        self.analyse()
        self.check_downloads("chord", ["-m", "sine"] + args, EXAMPLES)
        # A WAV's part, normalised on the part's own peak.
        path = os.path.join(self.work, "part.wav")
        write_wav(path, 22050, 2, 2,
                  [(round(9000 * math.sin(j / 7)) * (1 + (j > 2000)),
                    (j * 37) % 2000 - 1000) for j in range(22050 // 4)])
        self.set_text("from", "0.03")
        self.set_text("to", "")
        self.load(path)
        for mode in ("sine", "magnitude"):
            with self.subTest(mode=mode):
                self.set_option("mode", mode)
                self.analyse()
                self.check_downloads("part", ["-m", mode, "--from", "0.03",
                                              "part.wav"], self.work)


if __name__ == "__main__":
    unittest.main(verbosity=2)
