// A scripted browser for connector sign-in: opens the authorization address,
// signs in and consents on the provider's development pages (or aborts
// there), and follows the redirect to the Hub's loopback callback.
// Arguments: the authorization address, and "approve", "deny" or
// "tamper" (approve, then alter the state on the way back).
// Prints JSON {"callback": address followed, "status", "body"}.
const [start, mode = "approve"] = process.argv.slice(2);
const redirectUri = new URL(start).searchParams.get("redirect_uri");
const cookies = new Map();

const cookieHeader = () => [...cookies].map(([name, value]) => `${name}=${value}`).join("; ");
const remember = (response) => {
  for (const line of response.headers.getSetCookie()) {
    const [pair] = line.split(";");
    const equals = pair.indexOf("=");
    cookies.set(pair.slice(0, equals).trim(), pair.slice(equals + 1).trim());
  }
};
const unescape = (text) => text.replace(/&amp;/g, "&").replace(/&quot;/g, '"').replace(/&#x2F;/g, "/").replace(/&#39;/g, "'");

let address = start;
let request = { method: "GET" };
for (let step = 0; step < 30; ++step) {
  if (address.startsWith(redirectUri)) {
    const callback = new URL(address);
    if (mode === "tamper") callback.searchParams.set("state", "0".repeat(64));
    const answer = await fetch(callback, { redirect: "manual" });
    console.log(JSON.stringify({ callback: callback.href, status: answer.status, body: await answer.text() }));
    process.exit(0);
  }
  const response = await fetch(address, {
    ...request,
    redirect: "manual",
    headers: { cookie: cookieHeader(), ...(request.body ? { "content-type": "application/x-www-form-urlencoded" } : {}) },
  });
  remember(response);
  if (response.status >= 300 && response.status < 400) {
    address = new URL(response.headers.get("location"), address).href;
    request = { method: "GET" };
    continue;
  }
  const page = await response.text();
  if (response.status !== 200) {
    console.error(`unexpected ${response.status} at ${address}: ${page}`);
    process.exit(1);
  }
  const action = page.match(/<form[^>]*action="([^"]+)"/);
  const prompt = page.match(/name="prompt" value="([^"]+)"/);
  if (!action || !prompt) {
    console.error(`no form at ${address}: ${page}`);
    process.exit(1);
  }
  if (mode === "deny") {
    const abort = page.match(/href="([^"]*\/abort)"/);
    address = new URL(unescape(abort[1]), address).href;
    request = { method: "GET" };
    continue;
  }
  const fields = new URLSearchParams({ prompt: prompt[1] });
  if (prompt[1] === "login") {
    fields.set("login", "alice");
    fields.set("password", "any");
  }
  address = new URL(unescape(action[1]), address).href;
  request = { method: "POST", body: fields.toString() };
}
console.error("too many steps");
process.exit(1);
