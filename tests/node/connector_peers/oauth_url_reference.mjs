// Node's own reading of URLs and form bodies, for the Hub's tests to compare
// with. Argument: JSON {"urls": [text], "forms": [[[name, value]]], "queries": [text]}.
// Prints JSON {"urls": [{href, origin, scheme} | null], "forms": [text], "queries": [[[name, value]]]}.
const input = JSON.parse(process.argv[2]);
const urls = input.urls.map((text) => {
  try {
    const url = new URL(text);
    return { href: url.href, origin: url.origin, scheme: url.protocol.slice(0, -1) };
  } catch {
    return null;
  }
});
const forms = input.forms.map((pairs) => new URLSearchParams(pairs).toString());
const queries = input.queries.map((query) => [...new URLSearchParams(query)]);
process.stdout.write(JSON.stringify({ urls, forms, queries }));
