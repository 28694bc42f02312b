// The preview's sanitiser: what survives of elements, attributes, addresses
// and style, how texts are escaped, and how the document around them is
// written. Peers judge its output too (tests/node/docs_sanitiser.test.mjs).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gdocs_head/preview.h"

namespace docs_sanitize_test {

using gdocs_head::sanitize_html;

// The exact start of an output that has neither a style sheet nor a body class. Documents with
// either one do not begin like this and are compared in full instead.
constexpr std::string_view kEmptyHead = "<!DOCTYPE html><html><head></head><body>";
constexpr std::string_view kEnd = "</body></html>";

// The body's content when the output has the usual frame around it.
std::string body_of(const std::string& html) {
    // An output with another frame comes back as a marked text and not as a failure here; the
    // caller's comparison then fails and prints the whole output beside the name of the case.
    if (!html.starts_with(kEmptyHead) || !html.ends_with(kEnd)) return "unexpected frame: " + html;
    // The start is 40 characters and the end 14, so an output of 62 characters yields the 8
    // between them, for example "<p>a</p>".
    return html.substr(kEmptyHead.size(), html.size() - kEmptyHead.size() - kEnd.size());
}

struct BodyCase {
    const char* name;
    std::string input;
    std::string body;
};

// Uses EXPECT, so one wrong row does not hide the rows after it.
void expect_bodies(const std::vector<BodyCase>& cases) {
    for (const BodyCase& c : cases) EXPECT_EQ(body_of(sanitize_html(c.input)), c.body) << c.name;
}

// An element meets one of three fates: written, unwrapped so that its children stay, or dropped
// together with its content. Void elements such as embed can hold nothing, so dropping one must
// not swallow what follows. A text area gives up its text but not its tags: "<b>x</b> & y" becomes
// "x &amp; y". Inside a form even that text is gone, because the form is dropped whole. The
// parser's repairs show too: an hr ends the open paragraph and is written after it.
TEST(SanitiseHtml, elements_are_kept_unwrapped_or_dropped_with_their_content) {
    expect_bodies({
        {"structure kept", "<h2>T</h2><p>a<br>b<hr></p><blockquote><pre><code>x</code></pre></blockquote>",
         "<h2>T</h2><p>a<br>b</p><hr><blockquote><pre><code>x</code></pre></blockquote>"},
        {"lists and tables",
         "<ol><li>1</li></ol><dl><dt>k</dt><dd>v</dd></dl><table><caption>c</caption><colgroup>"
         "<col></colgroup><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody>"
         "<tfoot><tr><td>f</td></tr></tfoot></table>",
         "<ol><li>1</li></ol><dl><dt>k</dt><dd>v</dd></dl><table><caption>c</caption><colgroup><col></colgroup>"
         "<thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot>"
         "</table>"},
        {"harmless unknowns unwrapped", "<section><font color=red><center>hi</center></font></section>", "hi"},
        {"scripts in any case", "<p>a<SCRIPT>x()</SCRIPT><ScRiPt src=//e/x.js></ScRiPt>b</p>", "<p>ab</p>"},
        {"svg and math with content", "<p>a<svg><text>t</text><script>x()</script></svg><math><mi>m</mi></math>b</p>",
         "<p>ab</p>"},
        {"frames, objects, embeds", "<p>k</p><iframe srcdoc=\"x\">f</iframe><object data=x>o</object><embed src=x>",
         "<p>k</p>"},
        {"an embed holds nothing: what follows it stays", "<embed src=\"x\"><p>AFTER</p>", "<p>AFTER</p>"},
        {"other void elements go alone", "<p>a<source src=x>b<track src=y>c<keygen>d<input value=v>e<param>f</p>",
         "<p>abcdef</p>"},
        {"a list's choices and a text area's text are kept",
         "<p>pick <select name=s><option>One</option><optgroup label=g><option>Two</option></optgroup></select></p>"
         "<textarea><b>x</b> & y</textarea>",
         "<p>pick OneTwo</p>x &amp; y"},
        {"markup in a text area is not written", "<textarea><img src=x><p>t</p></textarea>", "t"},
        {"forms and their controls", "<form action=x><input value=v><textarea>t</textarea><button>b</button></form>z",
         "z"},
        {"noscript, template, xmp", "<noscript>n</noscript><template>t</template><xmp><b>x</b></xmp>y", "y"},
        {"comments and instructions", "<p>a<!-- <script>x()</script> -->b<?php echo 1; ?>c</p>", "<p>abc</p>"},
        {"a title outside the head", "<p>a</p><title>t</title>", "<p>a</p>"},
        {"content after the body joins it", "<html><body><p>a</p></body></html><p>b</p>", "<p>a</p><p>b</p>"},
        {"no markup at all", "just text", "<p>just text</p>"},
    });
}

// What is allowed depends on the element as well as the name: type is kept on ol and li but not on
// p, href only on links. Kept values are always written in double quotes. The parser keeps the
// first of a repeated attribute, so when a first href is refused the second one does not take its
// place. An id such as cookie is dropped while h.1fob9te stays, so links to headings keep their
// target.
TEST(SanitiseHtml, attributes_follow_the_allow_list) {
    expect_bodies({
        {"plain ones kept",
         "<td class=c id=t.1 dir=rtl lang=fr title=x align=left valign=top colspan=2 rowspan=3 "
         "width=5 height=6>d</td>",
         "<td class=\"c\" id=\"t.1\" dir=\"rtl\" lang=\"fr\" title=\"x\" align=\"left\" valign=\"top\" "
         "colspan=\"2\" rowspan=\"3\" width=\"5\" height=\"6\">d</td>"},
        {"handlers in any case", "<p onclick=x() ONMOUSEOVER=y() OnFocus=z()>t</p>", "<p>t</p>"},
        {"others dropped", "<p name=n data-x=1 xmlns:x=u target=_top formaction=f>t</p>", "<p>t</p>"},
        {"type only on lists", "<ol type=a start=3><li type=i>x</li></ol><p type=x>y</p>",
         "<ol type=\"a\" start=\"3\"><li type=\"i\">x</li></ol><p>y</p>"},
        {"href only on links, src only on pictures", "<p href=https://a.example src=https://b.example>t</p>",
         "<p>t</p>"},
        {"the first of a repeated name", "<p class=a class=b>t</p>", "<p class=\"a\">t</p>"},
        {"a refused first link is not replaced", "<a href=\"javascript:x()\" href=\"https://example.com/\">t</a>",
         "<a>t</a>"},
        {"ids that could shadow a page property",
         "<p id=cookie>a</p><p id=h.1fob9te>b</p><p id=ftnt1>c</p>"
         "<p id=\"a b\">d</p>",
         "<p>a</p><p id=\"h.1fob9te\">b</p><p id=\"ftnt1\">c</p><p>d</p>"},
        {"values that could close a raw element", "<p title=\"x</style>y\" alt=\"a-->b\" class=\"]>\">t</p>",
         "<p>t</p>"},
    });
}

// The check looks at the decoded address: &#106; is the letter j, and a tab inside "java script"
// does not hide the scheme. Surrounding whitespace is removed from what is written.
TEST(SanitiseHtml, addresses_are_checked_as_a_browser_reads_them) {
    struct Case {
        std::string link;
        std::string written;  // empty: refused
    };
    // Links may use http, https or mailto, or point to a fragment in the document. Relative
    // addresses and those starting with two slashes are refused, since they name no scheme
    // themselves.
    const Case links[] = {
        {"https://example.com/a?b=1&amp;c=2", "https://example.com/a?b=1&amp;c=2"},
        {"HTTP://example.com/", "HTTP://example.com/"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"#h.1fob9te", "#h.1fob9te"},
        {" \thttps://example.com/ ", "https://example.com/"},
        {"javascript:x()", ""},
        {"JaVaScRiPt:x()", ""},
        {"&#106;avascript:x()", ""},
        {"java&#x09;script:x()", ""},
        {" &#x0A;javascript:x()", ""},
        {"vbscript:x()", ""},
        {"data:text/html,x", ""},
        {"relative/page.html", ""},
        {"//example.com/x", ""},
        {"ftp://example.com/x", ""},
    };
    for (const Case& c : links) {
        // A refused address costs the element only its href; the link and its text remain.
        const std::string expected = c.written.empty() ? "<a>t</a>" : "<a href=\"" + c.written + "\">t</a>";
        EXPECT_EQ(body_of(sanitize_html("<a href=\"" + c.link + "\">t</a>")), expected) << c.link;
    }
    // The list for pictures is narrower than for links: https, or data holding PNG, JPEG or GIF.
    // Plain http is refused here though it is fine in a link, and so is SVG data. The image type
    // has to end where its name ends, so image/pngx does not pass as image/png.
    const Case pictures[] = {
        {"https://lh3.googleusercontent.com/a.png", "https://lh3.googleusercontent.com/a.png"},
        {"data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="},
        {"DATA:image/JPEG;base64,/9j/", "DATA:image/JPEG;base64,/9j/"},
        {"data:image/gif,GIF89a", "data:image/gif,GIF89a"},
        {"http://example.com/a.png", ""},
        {"data:image/svg+xml,&lt;svg onload=x()&gt;", ""},
        {"data:image/pngx,abc", ""},
        {"javascript:x()", ""},
    };
    for (const Case& c : pictures) {
        const std::string expected = c.written.empty() ? "<img>" : "<img src=\"" + c.written + "\">";
        EXPECT_EQ(body_of(sanitize_html("<img src=\"" + c.link + "\">")), expected) << c.link;
    }
}

// Each piece of CSS is tried twice, once as a style attribute and once inside a style sheet, and
// both places must reach the same verdict.
TEST(SanitiseHtml, style_is_kept_only_when_it_cannot_run_or_fetch) {
    struct Case {
        std::string css;
        bool kept;
    };
    const Case cases[] = {
        {"color:#ff0000;font-weight:700", true},
        {"background-image:url('https://lh3.googleusercontent.com/a.png')", true},
        {"background:url( \"data:image/png;base64,AAAA\" )", true},
        {"background:url(http://example.com/a.png)", false},
        {"background:url(a.png)", false},
        {"background:url(javascript:x())", false},
        {"background:u\\72 l(http://example.com/a.png)", false},
        {"background:\\75\\72\\6c(http://example.com/a.png)", false},
        {"width:expression(x())", false},
        {"width:ex/**/pression(x())", false},
        {"width:EXPRESSION(x())", false},
        {"behavior:url(https://example.com/x.htc)", false},
        {"-moz-binding:url(https://example.com/x.xml#b)", false},
        {"background:image-set('https://example.com/a.png' 1x)", false},
        {"@import 'https://example.com/x.css'", false},
        {"font-family:a<b", false},
    };
    for (const Case& c : cases) {
        std::string attribute = c.css;
        // The CSS has to fit inside a double-quoted attribute, so its quotes are replaced by
        // entities. The writer uses the same two entities, which lets this one string serve as
        // both input and expected output.
        std::string escaped = c.css;
        for (const auto& [quote, entity] : {std::pair{'"', "&quot;"}, std::pair{'\'', "&#39;"}}) {
            // The position is not moved on after a replacement. The next search starts at the
            // inserted entity, which contains neither kind of quote, so the loop still ends.
            for (std::size_t at = 0; (at = escaped.find(quote, at)) != std::string::npos;)
                escaped.replace(at, 1, entity);
        }
        const std::string body = body_of(sanitize_html("<p style=\"" + escaped + "\">t</p>"));
        // A refused style loses the attribute as a whole; there is no attempt to keep the harmless
        // declarations in it.
        EXPECT_EQ(body, c.kept ? "<p style=\"" + escaped + "\">t</p>" : "<p>t</p>") << c.css;

        // The unescaped CSS goes in here, because the content of a style element is raw text in
        // which entities are not decoded.
        const std::string sheet = sanitize_html("<html><head><style>p{" + c.css + "}</style></head><body></body>");
        const std::string kept_sheet = "<!DOCTYPE html><html><head><style>p{" + c.css + "}</style></head><body>";
        // When the sheet is refused the style element disappears as well, which leaves exactly the
        // empty frame.
        EXPECT_EQ(sheet, std::string(c.kept ? kept_sheet : std::string(kEmptyHead)) + std::string(kEnd)) << c.css;
    }
}

// Entities are decoded by the parser and written anew, so &nbsp; comes out as the two bytes C2 A0,
// and quotes are escaped even in plain text. Each invalid byte becomes U+FFFD, written EF BF BD.
// After a stray C3 only that byte is replaced and the bracket behind it stays. The string literals
// are split after \xFF because the following b would otherwise be read as part of the hex escape.
TEST(SanitiseHtml, texts_and_values_are_escaped_and_made_valid_utf8) {
    expect_bodies({
        {"markup characters", "<p>&lt;script&gt; &amp; \"q\" 'a'</p>",
         "<p>&lt;script&gt; &amp; &quot;q&quot; &#39;a&#39;</p>"},
        {"attribute values", "<p title='a\"b&lt;c&#39;d'>t</p>", "<p title=\"a&quot;b&lt;c&#39;d\">t</p>"},
        {"non-ASCII kept", "<p>Caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x93\x88&nbsp;</p>",
         "<p>Caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x93\x88\xC2\xA0</p>"},
        {"bytes that are not UTF-8",
         "<p>a\xFF"
         "b\xC3(c</p>",
         "<p>a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD(c</p>"},
    });
}

TEST(SanitiseHtml, the_document_keeps_drives_body_class_and_style_sheet) {
    // An exported head with everything that should go beside the two things that should stay: the
    // style sheet and the body's class. The title, both meta elements, the link, the base, the
    // script and the onload handler must leave no trace.
    const std::string drive =
        "<html><head><meta content=\"text/html; charset=UTF-8\" http-equiv=\"content-type\"><title>Plan</title>"
        "<style type=\"text/css\">.lst-kix_a-0>li:before{content:\"\\0025cf  \"}.c1{color:#000}</style>"
        "<link rel=stylesheet href=https://example.com/x.css><base href=https://example.com/>"
        "<meta http-equiv=refresh content=\"0;url=https://example.com\"><script>x()</script></head>"
        "<body class=\"c4 doc-content\" onload=\"x()\"><p class=\"c1\"><span>Hi</span></p></body></html>";
    // The sheet is written back raw: the > of its selector, its quotes and its backslash escape
    // would mean something else if they were turned into entities. The type attribute on the style
    // element is not kept.
    EXPECT_EQ(sanitize_html(drive),
              "<!DOCTYPE html><html><head><style>.lst-kix_a-0>li:before{content:\"\\0025cf  \"}.c1{color:#000}"
              "</style></head><body class=\"c4 doc-content\"><p class=\"c1\"><span>Hi</span></p></body></html>");
    // An early </style> ends the sheet where the parser says; what follows is body markup.
    EXPECT_EQ(sanitize_html("<style>p{}</style><img src=x onerror=x()></style><p>a</p>"),
              "<!DOCTYPE html><html><head><style>p{}</style></head><body><img><p>a</p></body></html>");
    // Empty input still gives a complete document, so a caller gets a page it can show in this
    // case too.
    EXPECT_EQ(sanitize_html(""), std::string(kEmptyHead) + std::string(kEnd));
}

// The parser stops descending at its own depth limit; what it kept is
// written with every tag closed, without recursion in the writer.
TEST(SanitiseHtml, deep_nesting_comes_out_whole_and_closed) {
    // Leaves all its elements open, so every closing tag in the output has to come from the
    // sanitiser. One level is a div and a span, which makes 100 levels 200 nested elements.
    const auto nested = [](int levels) {
        std::string html;
        for (int i = 0; i < levels; ++i) html += "<div><span>";
        return html + "core";
    };
    // Counting "<div>" does not pick up "</div>", as the slash breaks the match, so opening and
    // closing tags can be compared with each other.
    const auto count = [](const std::string& text, std::string_view piece) {
        std::size_t n = 0;
        for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
        return n;
    };
    // This depth lies within the parser's limit, so the innermost text and the exact number of
    // tags are expected.
    const std::string shallow = sanitize_html(nested(100));
    EXPECT_NE(shallow.find("core"), std::string::npos);
    EXPECT_EQ(count(shallow, "<div>"), 100u);
    EXPECT_EQ(count(shallow, "</div>"), 100u);

    // With 200,000 nested elements the parser gives up somewhere on the way, so neither the
    // innermost text nor an exact count is asserted. What must hold is the complete frame, more
    // depth than the shallow case, and as many closing tags as opening ones.
    const std::string deep = sanitize_html(nested(100000));
    EXPECT_TRUE(deep.starts_with(kEmptyHead));
    EXPECT_TRUE(deep.ends_with(kEnd));
    EXPECT_GT(count(deep, "<div>"), 100u);
    EXPECT_EQ(count(deep, "<div>"), count(deep, "</div>"));
    EXPECT_EQ(count(deep, "<span>"), count(deep, "</span>"));
}

}  // namespace docs_sanitize_test
