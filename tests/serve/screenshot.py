"""The picture of `boardctl serve`'s page in docs/boardctl.md: the page in headless Chromium
on a fresh built-in board, once the sensors have a few minutes of chart, saved as PNG.

  python3 tests/serve/screenshot.py --boardctl build/bin/boardctl docs/plots/serve_page.png

(scripts/serve_screenshot.sh runs it with the build's boardctl.)"""
import shutil
import sys
import tempfile

import serve_support as support


def main(out):
    base, board = support.make_board()
    server = support.Server(board)
    profile_dir = tempfile.mkdtemp(prefix="boardkit-chromium-")
    browser = support.chromium(profile_dir, width=1280, height=2100)
    try:
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
        wait = WebDriverWait(browser, 30)
        browser.get(server.url)
        wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, "#sensor-table tbody tr"))
        # A few minutes of board time in steps, so that each chart has a line to show.
        for _ in range(12):
            before = browser.find_element(By.ID, "board-time").text
            support.boardctl(board, "board", "advance", "20s")
            wait.until(lambda b: b.find_element(By.ID, "board-time").text != before)
        support.boardctl(board, "set", "Fast Boot", "Auto", "--save")
        wait.until(lambda b: b.find_elements(By.CSS_SELECTOR, 'tr[data-name="Fast Boot"] td.item-value'))
        wait.until(lambda b: '"Auto"' in b.find_element(By.CSS_SELECTOR, 'tr[data-name="Fast Boot"] td.item-value').text)
        # Sensors, board and flash, and the first of the items.
        browser.save_screenshot(out)
    finally:
        browser.quit()
        server.stop()
        shutil.rmtree(profile_dir, ignore_errors=True)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--boardctl":
        support.BOARDCTL = sys.argv[2]
        del sys.argv[1:3]
    main(sys.argv[1] if len(sys.argv) > 1 else "docs/plots/serve_page.png")
