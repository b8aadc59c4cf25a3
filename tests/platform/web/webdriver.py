"""A small WebDriver client over the standard library: enough to drive the
page in a headless browser through chromedriver (or any W3C driver)."""

import base64
import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """One chromedriver process and one browser session."""

    name = "chromium"

    def __init__(self, download_dir, width=1280, height=1000, extra_args=(), prefs=None, prefix=()):
        """`extra_args` for Chromium's command line; `prefix` the command
        that runs chromedriver, and so the browser. Chromium's own
        preferences (`prefs`) are not Firefox's: only Firefox takes them."""
        self.port = free_port()
        self.process = subprocess.Popen(
            [*prefix, "chromedriver", f"--port={self.port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 20
        while True:
            try:
                self._call("GET", "/status")
                break
            except (OSError, WebDriverError):
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        args = ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size={width},{height}", "--no-first-run", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update",
                "--disable-default-apps", "--disable-sync", *extra_args]
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {
                "args": args,
                "prefs": {"download.default_directory": download_dir,
                          "download.prompt_for_download": False},
            },
            "goog:loggingPrefs": {"performance": "ALL"},
        }}}
        self.session = self._call("POST", "/session", capabilities)["sessionId"]
        self.cdp("Browser.setDownloadBehavior",
                 {"behavior": "allow", "downloadPath": download_dir})

    def _call(self, method, path, body=None):
        if body is None and method == "POST":
            body = {}
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=600) as response:
                payload = json.load(response)
        except urllib.error.HTTPError as error:
            payload = json.load(error)
            raise WebDriverError(payload.get("value", payload)) from None
        return payload["value"]

    def command(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def cdp(self, cmd, params=None):
        return self.command("POST", "/goog/cdp/execute", {"cmd": cmd, "params": params or {}})

    def get(self, url):
        self.command("POST", "/url", {"url": url})

    def script(self, source, *args):
        return self.command("POST", "/execute/sync", {"script": source, "args": list(args)})

    def find(self, css):
        found = self.command("POST", "/element", {"using": "css selector", "value": css})
        return found[ELEMENT]

    def find_all(self, css, within=None):
        path = "/elements" if within is None else f"/element/{within}/elements"
        return [e[ELEMENT] for e in self.command("POST", path, {"using": "css selector", "value": css})]

    def async_script(self, source, *args):
        return self.command("POST", "/execute/async", {"script": source, "args": list(args)})

    def download_folder(self, parent):
        """A fresh folder where the next download lands."""
        folder = tempfile.mkdtemp(dir=parent, prefix="download-")
        self.cdp("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        return folder

    def narrow(self, width, height):
        """The page in a window of `width` x `height` CSS pixels, as a phone
        when it is narrower than 600; None puts the window back."""
        if width is None:
            self.cdp("Emulation.clearDeviceMetricsOverride")
        else:
            self.cdp("Emulation.setDeviceMetricsOverride",
                     {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})

    def send_keys(self, element, text):
        self.command("POST", f"/element/{element}/value", {"text": text})

    def click(self, element):
        self.command("POST", f"/element/{element}/click")

    def keys(self, *values):
        """Key presses through the actions API: "\\ue004" is Tab, "\\ue007" Enter;
        a tuple of keys is one chord, such as (SHIFT, TAB)."""
        actions = []
        for value in values:
            chord = value if isinstance(value, tuple) else (value,)
            actions += [{"type": "keyDown", "value": key} for key in chord]
            actions += [{"type": "keyUp", "value": key} for key in reversed(chord)]
        self.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def set_window(self, width, height):
        self.command("POST", "/window/rect", {"width": width, "height": height})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.command("GET", "/screenshot")))

    def element_screenshot(self, element):
        """The PNG of what the browser paints in the element's box."""
        return base64.b64decode(self.command("GET", f"/element/{element}/screenshot"))

    def log(self, kind):
        return self.command("POST", "/se/log", {"type": kind})

    def wait(self, source, timeout=60, *args):
        """Runs `source` until it returns something true; returns that."""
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
            self.command("DELETE", "")
        except (OSError, WebDriverError):
            pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
