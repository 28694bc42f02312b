// An MCP server made with the SDK for the Hub client's checks.
//   node client_sdk_server.mjs stdio
//   node client_sdk_server.mjs http-sse|http-json [token]
// Over HTTP it listens on a free loopback port at "/mcp", prints "ready {port}",
// answers every other path 404 with a 1000-character body and, given a token,
// answers 401 with a resource_metadata challenge unless the request carries
// "Authorization: Bearer {token}".
//
// Tools: "count-lists" (how many tools/list requests came so far), "fail" (an
// error answer), "chatty" (over stdio: log lines, a notification, an answer
// under the request's id as a string and a server request under the same id
// before the real answer), "session" (the
// Mcp-Session-Id the request came with), "flood" (over stdio: an endless line
// on standard output), "cut" (a text cut between the two halves of an
// emoji's surrogate pair, as JavaScript's slice cuts it). tools/list hands
// out a cursor on every page.
import http from "node:http";
import { randomUUID } from "node:crypto";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { CallToolRequestSchema, ErrorCode, ListToolsRequestSchema, McpError } from "@modelcontextprotocol/sdk/types.js";

const [mode, token] = process.argv.slice(2);
let listRequests = 0;

const text = (value) => ({ content: [{ type: "text", text: value }] });

function makeServer() {
  const server = new Server({ name: "client-peer", version: "1.0.0" }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async (request) => {
    listRequests += 1;
    const cursor = request.params?.cursor;
    const page = cursor === undefined ? 0 : Number(cursor.slice("page-".length));
    return { tools: [{ name: `tool-${page}`, inputSchema: { type: "object" } }], nextCursor: `page-${page + 1}` };
  });
  server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
    switch (request.params.name) {
      case "count-lists":
        return text(String(listRequests));
      case "fail":
        throw new McpError(ErrorCode.InvalidParams, "no such thing");
      case "chatty":
        process.stdout.write("working on it...\n\n");
        process.stdout.write(`${JSON.stringify({ jsonrpc: "2.0", method: "notifications/message", params: { level: "info", data: "hi" } })}\n`);
        process.stdout.write(`${JSON.stringify({ jsonrpc: "2.0", id: String(extra.requestId), result: text("wrong") })}\n`);
        process.stdout.write(`${JSON.stringify({ jsonrpc: "2.0", id: extra.requestId, method: "roots/list" })}\n`);
        process.stdout.write("almost there\r\n");
        return text("done");
      case "cut":
        return text(`cut ${"\u{1F600}".slice(0, 1)}`);
      case "session":
        return text(extra.requestInfo?.headers?.["mcp-session-id"] ?? "");
      case "flood": {
        const chunk = "x".repeat(1024 * 1024);
        let left = 80;
        const more = () => {
          while (left > 0) {
            left -= 1;
            if (!process.stdout.write(chunk)) return process.stdout.once("drain", more);
          }
        };
        more();
        return new Promise(() => {});
      }
      default:
        throw new McpError(ErrorCode.MethodNotFound, `unknown tool ${request.params.name}`);
    }
  });
  return server;
}

if (mode === "stdio") {
  process.stdout.write("client peer starting\n");
  await makeServer().connect(new StdioServerTransport());
} else {
  const sessions = new Map();
  const httpServer = http.createServer(async (req, res) => {
    if (!req.url.startsWith("/mcp")) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("n".repeat(1000));
      return;
    }
    if (token && req.headers.authorization !== `Bearer ${token}`) {
      const { port } = httpServer.address();
      res.writeHead(401, {
        "WWW-Authenticate": `Bearer realm="peer", resource_metadata="http://127.0.0.1:${port}/.well-known/oauth-protected-resource/mcp", scope="tools"`,
      });
      res.end();
      return;
    }
    const id = req.headers["mcp-session-id"];
    let transport = id === undefined ? undefined : sessions.get(id);
    if (!transport) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: mode === "http-json",
        onsessioninitialized: (session) => sessions.set(session, transport),
      });
      await makeServer().connect(transport);
    }
    await transport.handleRequest(req, res);
  });
  httpServer.listen(0, "127.0.0.1", () => console.log(`ready ${httpServer.address().port}`));
}
