// Reads an HTML document on standard input and writes the preview's
// sanitised form of it on standard output, for checks by peers outside C++.
#include <iostream>
#include <iterator>
#include <string>

#include "gdocs_head/preview.h"

int main() {
    std::ios::sync_with_stdio(false);
    const std::string html{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::cout << gdocs_head::sanitize_html(html);
    return std::cout.good() ? 0 : 1;
}
