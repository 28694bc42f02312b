// An agent's request to the Hub's local API with the MCP token: the status,
// the body's text and, when the text is JSON, its value.
export async function agentRequest(base, token, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'X-Plotwright-Token': token, ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await response.text();
  let json;
  try { json = JSON.parse(text); } catch { json = undefined; }
  return { status: response.status, text, json };
}
