// Formats each line "value<TAB>code" of the file named by the first argument
// with npm's ssf and prints the text as hex-encoded UTF-8, one line each, so
// that spaces and no-break spaces survive the trip.
import { readFileSync } from "node:fs";
import SSF from "ssf";

for (const line of readFileSync(process.argv[2], "utf8").split("\n")) {
  if (line === "") continue;
  const tab = line.indexOf("\t");
  const value = Number(line.slice(0, tab));
  let text;
  try {
    text = SSF.format(line.slice(tab + 1), value);
  } catch (e) {
    text = `<error: ${e.message}>`;
  }
  console.log(Buffer.from(text, "utf8").toString("hex") || "-");
}
