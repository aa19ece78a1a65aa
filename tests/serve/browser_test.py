"""`boardctl serve` in a real headless Chromium: the page shows every sensor with its value and
unit, its control sets "Fast Boot" as `boardctl set` does, and a change another run makes
(`board advance 30s`) shows on the page by itself. Every wait is on what the page shows, with
a generous bound; nothing is timed."""
import re
import shutil
import sys
import tempfile
import unittest

import serve_support as support

BOUND_S = 30  # the most any wait below may take before it fails


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium.webdriver.support.ui import WebDriverWait

        cls.base, cls.board = support.make_board(support.moving_cpu)
        cls.server = support.Server(cls.board)
        cls.profile_dir = tempfile.mkdtemp(prefix="boardkit-chromium-")
        cls.browser = support.chromium(cls.profile_dir)
        from selenium.common.exceptions import StaleElementReferenceException
        cls.wait = WebDriverWait(cls.browser, BOUND_S, ignored_exceptions=[StaleElementReferenceException])
        cls.browser.get(cls.server.url)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        code, err = cls.server.stop()
        assert code == 0, f"serve exited with {code}: {err}"
        shutil.rmtree(cls.profile_dir, ignore_errors=True)
        shutil.rmtree(cls.base, ignore_errors=True)

    def cell(self, selector):
        # Found and read in one script: the page redraws its cells as readings arrive, so an
        # element found by one call may be gone by the next.
        return self.browser.execute_script(
            "const e = document.querySelector(arguments[0]); return e ? e.innerText : '';", selector)

    def test_every_sensor_with_value_and_unit(self):
        from selenium.webdriver.common.by import By
        names = [r["name"] for r in support.boardctl_json(self.board, "sensors")["readings"]]
        value = re.compile(r"^-?\d+(\.\d+)? (°C|RPM|V)$")

        def all_shown(browser):
            rows = browser.find_elements(By.CSS_SELECTOR, "#sensor-table tbody tr")
            shown = {r.get_attribute("data-name"): r.find_element(By.CSS_SELECTOR, "td.value").text for r in rows}
            return shown if sorted(shown) == sorted(names) and all(value.match(v) for v in shown.values()) else None

        shown = self.wait.until(all_shown)
        self.assertEqual(sorted(shown), sorted(names))

    def test_the_control_sets_fast_boot(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        row = self.wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, 'tr[data-name="Fast Boot"]'))[0]
        Select(row.find_element(By.TAG_NAME, "select")).select_by_visible_text("Auto")
        row.find_element(By.CSS_SELECTOR, "input.save").click()
        row.find_element(By.CSS_SELECTOR, "button.set").click()
        done = 'tr[data-name="Fast Boot"] td.item-result.done'
        self.wait.until(lambda b: b.find_element(By.CSS_SELECTOR, done))
        self.assertIn("status 1 OK", self.cell(done))
        code, text = support.boardctl(self.board, "get", "Fast Boot")
        self.assertEqual(code, 0)
        self.assertIn('"Auto"', text)
        # The page's value follows.
        self.wait.until(lambda b: '"Auto"' in self.cell('tr[data-name="Fast Boot"] td.item-value'))

    def test_another_runs_change_shows_by_itself(self):
        cpu = 'tr[data-name="CPU"] td.value'
        self.wait.until(lambda b: self.cell(cpu) and self.cell("#board-time"))
        before_cpu = self.cell(cpu)
        before_time = float(self.cell("#board-time").split()[0])
        support.boardctl(self.board, "board", "advance", "30s")
        # The page's clock takes the 30 s jump and the CPU reading moves with it.
        self.wait.until(lambda b: float(self.cell("#board-time").split()[0]) >= before_time + 30
                        and self.cell(cpu) != before_cpu)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--boardctl":
        support.BOARDCTL = sys.argv[2]
        del sys.argv[1:3]
    unittest.main(verbosity=2)
