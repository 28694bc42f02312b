// The "everything" MCP server over streamable HTTP on a free loopback port;
// prints "ready {port}" once it accepts connections.
import net from "node:net";

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });

const port = await freePort();
process.env.PORT = String(port);
await import("@modelcontextprotocol/server-everything/dist/transports/streamableHttp.js");
for (let tries = 0; tries < 500 && !(await accepts(port)); ++tries) {
  await new Promise((done) => setTimeout(done, 20));
}
console.log(`ready ${port}`);
