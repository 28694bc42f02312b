// SSF.format over bench/numfmt_cases.tsv, the workload of chart_maths_bench's
// BM_numfmt_format; prints the nanoseconds per call.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(new URL("../tests/node/package.json", import.meta.url));
const SSF = require("ssf");

const cases = readFileSync(new URL("numfmt_cases.tsv", import.meta.url), "utf8")
  .split("\n")
  .filter((line) => line.includes("\t"))
  .map((line) => {
    const tab = line.indexOf("\t");
    return [line.slice(tab + 1), Number(line.slice(0, tab))];
  });

let sink = 0;
const round = () => {
  for (const [code, value] of cases) sink += SSF.format(code, value).length;
};
// Warm the JIT before timing.
for (let i = 0; i < 2000; ++i) round();
let rounds = 0;
const start = process.hrtime.bigint();
let elapsed = 0n;
while (elapsed < 2_000_000_000n) {
  for (let i = 0; i < 200; ++i) round();
  rounds += 200;
  elapsed = process.hrtime.bigint() - start;
}
if (sink === 0) throw new Error("nothing formatted");
console.log((Number(elapsed) / (rounds * cases.length)).toFixed(1));
