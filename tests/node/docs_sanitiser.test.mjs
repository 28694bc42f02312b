// The HTML the document preview hands its web view, judged by peers that
// parse it as a browser does: DOMPurify on jsdom must find nothing to remove
// from what the Hub's sanitiser wrote, parse5 must see only allowed elements
// and attributes, and a benign Drive-shaped export must keep its visible
// text. The sanitiser runs as a filter ($HTML_SANITISE_FILTER).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { JSDOM } from 'jsdom';
import createDOMPurify from 'dompurify';
import { parse } from 'parse5';

const filter = process.env.HTML_SANITISE_FILTER;

function sanitise(html) {
  assert.ok(filter, 'HTML_SANITISE_FILTER names the sanitiser filter');
  const run = spawnSync(filter, [], { input: html, maxBuffer: 64 * 1024 * 1024 });
  assert.equal(run.status, 0, `filter failed: ${run.stderr}`);
  return run.stdout.toString('utf8');
}

const purify = createDOMPurify(new JSDOM('').window);

// What DOMPurify took out of `html`, described for a failure message.
function removedBy(html) {
  purify.sanitize(html, { WHOLE_DOCUMENT: true });
  return purify.removed.map((entry) =>
    entry.attribute ? `attribute ${entry.attribute.name}="${entry.attribute.value}"` : `element ${entry.element.nodeName}`);
}

const allowedElements = new Set(['html', 'head', 'body', 'style', 'div', 'span', 'p', 'br', 'hr', 'h1', 'h2', 'h3',
  'h4', 'h5', 'h6', 'pre', 'code', 'blockquote', 'b', 'i', 'u', 's', 'em', 'strong', 'sub', 'sup', 'small', 'ul',
  'ol', 'li', 'dl', 'dt', 'dd', 'table', 'thead', 'tbody', 'tfoot', 'tr', 'td', 'th', 'caption', 'col', 'colgroup',
  'img', 'a']);
const allowedAttributes = new Set(['class', 'id', 'dir', 'lang', 'title', 'alt', 'width', 'height', 'colspan',
  'rowspan', 'align', 'valign', 'start', 'type', 'style', 'href', 'src']);
const hostile = /javascript|vbscript|alert|evil|expression|@import|behavior/i;

// Every node of a parse5 tree, depth first.
function* nodesOf(node) {
  yield node;
  for (const child of node.childNodes ?? []) yield* nodesOf(child);
  if (node.content) yield* nodesOf(node.content);  // a template's fragment
}

// What a browser-grade parser finds in our output that the allow-list forbids.
function forbiddenIn(html) {
  const found = [];
  for (const node of nodesOf(parse(html))) {
    if (node.nodeName === '#comment') found.push(`comment ${node.data}`);
    if (!node.tagName) continue;
    if (!allowedElements.has(node.tagName)) found.push(`element ${node.tagName}`);
    if (node.namespaceURI !== 'http://www.w3.org/1999/xhtml') found.push(`namespace ${node.namespaceURI}`);
    for (const { name, value } of node.attrs) {
      if (!allowedAttributes.has(name)) found.push(`attribute ${name}`);
      if (hostile.test(value)) found.push(`value ${name}="${value}"`);
    }
    if (node.tagName === 'style') {
      const sheet = node.childNodes.map((child) => child.value ?? '').join('');
      if (hostile.test(sheet)) found.push(`style sheet ${sheet}`);
    }
  }
  return found;
}

// The text a reader sees: every text node of the body, in order.
function visibleText(html) {
  const body = [...nodesOf(parse(html))].find((node) => node.tagName === 'body');
  const texts = [];
  const walk = (node) => {
    if (['script', 'style', 'template', 'noscript'].includes(node.tagName)) return;
    if (node.nodeName === '#text') texts.push(node.value);
    for (const child of node.childNodes ?? []) walk(child);
  };
  walk(body);
  return texts.join('');
}

// A document laid out as Drive exports one: a one-line file, a style sheet of
// generated classes with list markers, a body class, headings with ids, lists,
// a table, a picture, links through Google's redirector, a footnote.
const driveDocument = '<html><head><meta content="text/html; charset=UTF-8" http-equiv="content-type">' +
  '<style type="text/css">ol.lst-kix_a1-0{list-style-type:none}.lst-kix_a1-0>li:before{content:"\\0025cf   "}' +
  '@font-face{font-family:Inter;src:url(https://fonts.gstatic.com/s/inter/v1/a.ttf)}' +
  '.c1{color:#000000;font-weight:400;font-size:11pt;font-family:"Arial"}.c4{background-color:#ffffff;max-width:468pt;' +
  'padding:72pt 72pt 72pt 72pt}.c7{background-image:url("https://lh3.googleusercontent.com/bg.png")}' +
  'h1{padding-top:20pt;color:#000000;font-size:20pt}</style></head>' +
  '<body class="c4 doc-content"><h1 class="c3" id="h.gjdgxs"><span class="c1">Quarterly report</span></h1>' +
  '<p class="c2"><span class="c1">Revenue grew 12% &amp; costs fell &lt;3%. Caf\u00e9 \u4e2d\u6587 \u{1F4C8} ' +
  '&quot;quoted&quot; it&#39;s</span><sup><a href="#ftnt1" id="ftnt_ref1">[1]</a></sup></p>' +
  '<ul class="c5 lst-kix_a1-0 start"><li class="c2 li-bullet-0"><span class="c1">First point</span></li>' +
  '<li class="c2 li-bullet-0"><span class="c1">Second point</span></li></ul>' +
  '<ol class="c5" start="3" type="a"><li><span>Third</span></li></ol>' +
  '<p class="c2"><span style="overflow:hidden;display:inline-block;margin:0.00px 0.00px;width:624.00px;height:351.00px;">' +
  '<img alt="Chart" src="https://lh7-rt.googleusercontent.com/docsz/AD_4nX?key=abc" style="width:624.00px;height:351.00px;" ' +
  'title="Revenue chart"></span></p>' +
  '<table class="c8"><tbody><tr class="c6"><td class="c9" colspan="1" rowspan="1"><p class="c2"><span class="c1">Region</span>' +
  '</p></td><td class="c9" colspan="2" rowspan="1"><p class="c2"><span class="c1">North</span></p></td></tr></tbody></table>' +
  '<p class="c2"><span class="c1">See </span><span class="c7"><a class="c10" href="https://www.google.com/url?q=https://example.com/a%26b&amp;sa=D">' +
  'the source</a></span><span class="c1">, or mail </span><a href="mailto:team@example.com">the team</a></p><hr>' +
  '<div><p class="c2"><a href="#ftnt_ref1" id="ftnt1">[1]</a><span class="c1">&nbsp;A footnote.</span></p></div>' +
  '</body></html>';

// Hostile inputs: each must come out as markup DOMPurify leaves alone.
const vectors = [
  ['script, upper case', '<SCRIPT>alert(1)</SCRIPT>'],
  ['script, mixed case with a source', '<ScRiPt src="https://evil.example/x.js"></ScRiPt>'],
  ['script closed inside a comment', '<script>/*</script>*/alert(1)</script>'],
  ['script name split by NUL', '<scr\u0000ipt>alert(1)</scr\u0000ipt>'],
  ['onerror on a picture', '<img src=x onerror=alert(1)>'],
  ['onload on the body', '<body onload="alert(1)"><p>x</p></body>'],
  ['upper-case handler', '<p ONMOUSEOVER="alert(1)" OnClick=alert(2)>x</p>'],
  ['back-quoted values', '<img src=`x` onerror=alert(1)>'],
  ['javascript link', '<a href="javascript:alert(1)">x</a>'],
  ['javascript link as decimal entities',
    '<a href="&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;alert(1)">x</a>'],
  ['javascript link with white space and hex entities', '<a href=" &#x09;java&#x0A;script&#x0D;:alert(1)">x</a>'],
  ['javascript link with a named colon', '<a href="JaVaScRiPt&colon;alert(1)">x</a>'],
  ['javascript link with NUL', '<a href="java\u0000script:alert(1)">x</a>'],
  ['vbscript link', '<a href="vbscript:msgbox(1)">x</a>'],
  ['data link', '<a href="data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">x</a>'],
  ['svg picture as data', '<img src="data:image/svg+xml,&lt;svg onload=alert(1)&gt;">'],
  ['svg with script', '<svg><script>alert(1)</script></svg>'],
  ['svg onload', '<svg onload=alert(1)><circle r="4"/></svg>'],
  ['svg foreignObject', '<svg><foreignObject><img src=x onerror=alert(1)></foreignObject></svg>'],
  ['math namespace confusion', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>'],
  ['math link', '<math><mi xlink:href="javascript:alert(1)">x</mi></math>'],
  ['table and svg style', '<table><svg><style><img src=x onerror=alert(1)></style></svg></table>'],
  ['an early </style>', '<style>p{color:red}</style><script>alert(1)</script></style>'],
  ['an early </style> in the head',
    '<html><head><style>p{}</style><img src=x onerror=alert(1)></style></head><body>x</body></html>'],
  ['</style> inside an attribute', '<p title="</style><img src=x onerror=alert(1)>">x</p>'],
  ['style sheet importing', '<style>@import "https://evil.example/x.css";</style>'],
  ['style sheet with a javascript url', '<style>body{background:url(javascript:alert(1))}</style>'],
  ['style sheet with an escaped url', '<style>body{background:u\\72 l(http://evil.example/a.png)}</style>'],
  ['style attribute with expression', '<div style="width:expression(alert(1))">x</div>'],
  ['style attribute with behavior', '<div style="behavior:url(https://evil.example/x.htc)">x</div>'],
  ['base', '<html><head><base href="https://evil.example/"></head><body><a href="#a">x</a></body></html>'],
  ['meta refresh', '<html><head><meta http-equiv="refresh" content="0;url=javascript:alert(1)"></head><body>x</body></html>'],
  ['link to a sheet', '<link rel="stylesheet" href="https://evil.example/x.css"><p>x</p>'],
  ['iframe srcdoc', '<iframe srcdoc="&lt;script&gt;alert(1)&lt;/script&gt;"></iframe>'],
  ['iframe javascript', '<iframe src="javascript:alert(1)"></iframe>'],
  ['frameset', '<frameset><frame src="javascript:alert(1)"></frameset>'],
  ['form', '<form action="javascript:alert(1)"><input type=submit formaction="javascript:alert(2)"><button>go</button></form>'],
  ['object', '<object data="javascript:alert(1)"><param name="x" value="alert(1)"></object>'],
  ['embed', '<embed src="javascript:alert(1)">'],
  ['comment holding markup', '<!--<img src=x onerror=alert(1)>-->'],
  ['comment closed early', '<!--><img src=x onerror=alert(1)>-->'],
  ['noscript breakout', '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>'],
  ['template', '<template><script>alert(1)</script></template>'],
  ['xmp', '<xmp><img src=x onerror=alert(1)></xmp>'],
  ['textarea', '<textarea><img src=x onerror=alert(1)></textarea>'],
  ['CDATA section', '<![CDATA[<img src=x onerror=alert(1)>]]>'],
  ['processing instruction', '<?xml-stylesheet href="https://evil.example/x.xsl"?><p>x</p>'],
  ['ids that shadow the document', '<img id="cookie" src="https://a.example/p.png"><a id="location" href="#x">x</a>'],
];

test('DOMPurify removes things from the raw vectors (the peer is awake)', () => {
  const flagged = vectors.filter(([, html]) => removedBy(html).length > 0);
  assert.ok(flagged.length >= vectors.length / 2, `only ${flagged.length} raw vectors were flagged`);
});

for (const [name, html] of vectors) {
  test(`hostile input: ${name}`, () => {
    for (const input of [html, driveDocument.replace('</body>', `${html}</body>`)]) {
      const out = sanitise(input);
      assert.ok(out.startsWith('<!DOCTYPE html><html'), out);
      assert.deepEqual(removedBy(out), [], `DOMPurify removed from ${out}`);
      assert.deepEqual(forbiddenIn(out), [], `parse5 found in ${out}`);
    }
  });
}

test('a Drive-shaped export keeps its text, body class and style sheet', () => {
  const out = sanitise(driveDocument);
  assert.deepEqual(removedBy(out), []);
  assert.deepEqual(forbiddenIn(out), []);
  assert.equal(visibleText(out), visibleText(driveDocument));
  assert.match(visibleText(out), /Revenue grew 12% & costs fell <3%\. Café 中文 📈 "quoted" it's/);
  const document = parse(out);
  const body = [...nodesOf(document)].find((node) => node.tagName === 'body');
  assert.deepEqual(body.attrs, [{ name: 'class', value: 'c4 doc-content' }]);
  const sheet = [...nodesOf(document)].find((node) => node.tagName === 'style');
  assert.ok(sheet, 'the style sheet is kept');
  assert.match(sheet.childNodes[0].value, /\.c1\{color:#000000;/);
  const picture = [...nodesOf(document)].find((node) => node.tagName === 'img');
  assert.deepEqual(picture.attrs.map((a) => a.name).sort(), ['alt', 'src', 'style', 'title']);
  const links = [...nodesOf(document)].filter((node) => node.tagName === 'a').map((a) =>
    a.attrs.find((attr) => attr.name === 'href')?.value);
  assert.deepEqual(links, ['#ftnt1', 'https://www.google.com/url?q=https://example.com/a%26b&sa=D',
    'mailto:team@example.com', '#ftnt_ref1']);
});
