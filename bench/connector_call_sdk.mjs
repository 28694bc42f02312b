// The SDK's own client making the calls that connector_call_bench makes:
// after a warm-up, sequential tools/call of "echo" on server-everything over
// stdio and over streamable HTTP; one line per transport with the median and
// the 99th percentile in microseconds. The SDK comes from tests/node.
//   node bench/connector_call_sdk.mjs --everything <bin> [--url <url>] [--calls N] [--warmup N]
import { createRequire } from "node:module";

const require = createRequire(new URL("../tests/node/package.json", import.meta.url));
const sdk = (path) => import(require.resolve(`@modelcontextprotocol/sdk/${path}`));
const { Client } = await sdk("client/index.js");
const { StdioClientTransport } = await sdk("client/stdio.js");
const { StreamableHTTPClientTransport } = await sdk("client/streamableHttp.js");

const options = { calls: 1000, warmup: 100 };
const argv = process.argv.slice(2);
for (let i = 0; i + 1 < argv.length; i += 2) options[argv[i].replace(/^--/, "")] = argv[i + 1];
const calls = Number(options.calls);
const warmup = Number(options.warmup);

const percentile = (sorted, share) => sorted[Math.min(sorted.length - 1, Math.round(share * (sorted.length - 1)))];

async function time(name, transport) {
  const client = new Client({ name: "bench", version: "1.0.0" });
  await client.connect(transport);
  const micros = [];
  for (let i = 0; i < warmup + calls; ++i) {
    const start = process.hrtime.bigint();
    await client.callTool({ name: "echo", arguments: { message: `ping ${i}` } });
    const took = Number(process.hrtime.bigint() - start) / 1000;
    if (i >= warmup) micros.push(took);
  }
  await client.close();
  micros.sort((a, b) => a - b);
  console.log(
    `${name} calls=${micros.length} median_us=${percentile(micros, 0.5).toFixed(1)} p99_us=${percentile(micros, 0.99).toFixed(1)}`,
  );
}

await time("stdio", new StdioClientTransport({ command: options.everything, args: ["stdio"], stderr: "ignore" }));
if (options.url) await time("http", new StreamableHTTPClientTransport(new URL(options.url)));
