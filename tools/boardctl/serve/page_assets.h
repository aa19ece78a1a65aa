// The page's three files (page/index.html, page/page.js, page/page.css), built into the binary
// at build time (embed_page.cmake), so the page needs nothing from outside.
#pragma once

#include <string_view>

namespace boardctl::serve {

extern const std::string_view kPageHtml;
extern const std::string_view kPageJs;
extern const std::string_view kPageCss;

}  // namespace boardctl::serve
