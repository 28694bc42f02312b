// A small streamable-HTTP MCP server on a free loopback port: "forecast"
// reports its own failure, "count" sends notifications on the answer's event
// stream before the answer. Prints "ready {port}".
import http from "node:http";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";

const makeServer = () => {
  const server = new McpServer({ name: "live-sdk", version: "1.0.0" }, { capabilities: { logging: {} } });
  server.registerTool("forecast", { description: "Always fails" }, async () => ({
    content: [{ type: "text", text: "no such city" }],
    isError: true,
  }));
  server.registerTool("count", { description: "Counts to three" }, async (extra) => {
    for (let step = 1; step <= 3; ++step) {
      await extra.sendNotification({ method: "notifications/message", params: { level: "info", data: `step ${step}` } });
    }
    return { content: [{ type: "text", text: "counted to 3" }] };
  });
  return server;
};

const httpServer = http.createServer(async (req, res) => {
  let body = "";
  for await (const chunk of req) body += chunk;
  const server = makeServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
  res.on("close", () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(req, res, body ? JSON.parse(body) : undefined);
});
httpServer.listen(0, "127.0.0.1", () => console.log(`ready ${httpServer.address().port}`));
