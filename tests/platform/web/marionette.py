"""The same small client as webdriver.py, for Firefox: Debian has no
geckodriver, so this speaks Firefox's own remote protocol (Marionette) over
a local socket. It offers what the page's tests use of a W3C session."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

from webdriver import WebDriverError, free_port

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class Driver:
    """One Firefox process, headless, and its one Marionette session."""

    name = "firefox"

    def __init__(self, work, width=1280, height=1000, extra_args=(), prefs=None, prefix=()):
        """`prefs` set in the profile beside the test's own; `prefix` the
        command that runs Firefox. Chromium's arguments (`extra_args`) are
        not Firefox's: only Chromium takes them."""
        self.port = free_port()
        download_dir = os.path.join(work, "firefox-downloads")
        os.makedirs(download_dir, exist_ok=True)
        self.profile = tempfile.mkdtemp(prefix="web-firefox-")
        prefs = {
            "marionette.port": self.port,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.auto": False,
            "app.update.enabled": False,
            "browser.download.dir": download_dir,
            "browser.download.folderList": 2,
            # The downloads panel would take the keys typed after a download.
            "browser.download.alwaysOpenPanel": False,
            "browser.download.panel.shown": True,
            "network.captive-portal-service.enabled": False,
            "network.connectivity-service.enabled": False,
            "extensions.update.enabled": False,
            "browser.safebrowsing.update.enabled": False,
            **(prefs or {}),
        }
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in prefs.items():
                f.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        self.downloads = download_dir
        self.work = work
        self.frame = None
        self.size = (width, height)
        self.process = subprocess.Popen(
            [*prefix, "firefox-esr", "--headless", "--marionette", "--no-remote", "--profile", self.profile,
             "--width", str(width), "--height", str(height)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while True:
            try:
                self.socket = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                break
            except OSError:
                if time.time() > deadline or self.process.poll() is not None:
                    raise WebDriverError("Firefox did not open its Marionette port")
                time.sleep(0.2)
        self.socket.settimeout(600)
        self.buffer = b""
        self.next_id = 0
        self._receive()  # the server's greeting
        self._call("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": True}}})

    def _receive(self):
        while b":" not in self.buffer:
            self.buffer += self._read()
        length, _, rest = self.buffer.partition(b":")
        length = int(length)
        while len(rest) < length:
            rest += self._read()
        self.buffer = rest[length:]
        return json.loads(rest[:length])

    def _read(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise WebDriverError("Firefox closed the connection")
        return chunk

    def _call(self, command, params=None):
        self.next_id += 1
        body = json.dumps([0, self.next_id, command, params or {}]).encode()
        self.socket.sendall(str(len(body)).encode() + b":" + body)
        while True:
            _, message_id, error, result = self._receive()
            if message_id == self.next_id:
                break
        if error:
            raise WebDriverError(error)
        if isinstance(result, dict) and set(result) == {"value"}:
            return result["value"]
        return result

    def get(self, url):
        self._call("WebDriver:Navigate", {"url": url})

    def script(self, source, *args):
        return self._call("WebDriver:ExecuteScript", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self._call("WebDriver:ExecuteAsyncScript", {"script": source, "args": list(args)})

    def find(self, css):
        return self._call("WebDriver:FindElement", {"using": "css selector", "value": css})[ELEMENT]

    def find_all(self, css, within=None):
        params = {"using": "css selector", "value": css}
        if within is not None:
            params["element"] = within
        return [e[ELEMENT] for e in self._call("WebDriver:FindElements", params)]

    def send_keys(self, element, text):
        self._call("WebDriver:ElementSendKeys", {"id": element, "text": text})

    def click(self, element):
        self._call("WebDriver:ElementClick", {"id": element})

    def keys(self, *values):
        """Key presses; a tuple of keys is one chord, such as (SHIFT, TAB)."""
        actions = []
        for value in values:
            chord = value if isinstance(value, tuple) else (value,)
            actions += [{"type": "keyDown", "value": key} for key in chord]
            actions += [{"type": "keyUp", "value": key} for key in reversed(chord)]
        self._call("WebDriver:PerformActions",
                   {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self._call("WebDriver:ReleaseActions")

    def download_folder(self, parent):
        """The one download folder of the profile, emptied for the next download."""
        for name in os.listdir(self.downloads):
            path = os.path.join(self.downloads, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        return self.downloads

    def narrow(self, width, height):
        """Pages opened from now on in a frame of `width` x `height` CSS
        pixels, since a Firefox window is never that narrow; None ends it."""
        self.frame = None if width is None else (width, height)

    def get(self, url):
        if self.frame is None:
            self._call("WebDriver:Navigate", {"url": url})
            return
        holder = os.path.join(self.work, "narrow-frame.html")
        with open(holder, "w") as f:
            f.write(f'<!DOCTYPE html><body style="margin:0"><iframe id="frame" src="{url}" '
                    f'style="border:0;width:{self.frame[0]}px;height:{self.frame[1]}px"></iframe>')
        self._call("WebDriver:Navigate", {"url": "file://" + holder})
        self._call("WebDriver:SwitchToFrame", {"element": self.find("#frame")})

    def set_window(self, width, height):
        self._call("WebDriver:SetWindowRect", {"width": width, "height": height})

    def screenshot(self, path):
        import base64
        with open(path, "wb") as f:
            f.write(base64.b64decode(self._call("WebDriver:TakeScreenshot", {"full": False})))

    def element_screenshot(self, element):
        """The PNG of what the browser paints in the element's box."""
        import base64
        return base64.b64decode(self._call("WebDriver:TakeScreenshot", {"id": element, "full": False}))

    def wait(self, source, timeout=60, *args):
        deadline = time.time() + timeout
        while True:
            value = self.script(source, *args)
            if value:
                return value
            if time.time() > deadline:
                raise TimeoutError(f"waited {timeout} s for: {source}")
            time.sleep(0.05)

    def quit(self):
        try:
            self._call("Marionette:Quit")
        except (OSError, WebDriverError):
            pass
        try:
            self.socket.close()
        except OSError:
            pass
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.profile, ignore_errors=True)
