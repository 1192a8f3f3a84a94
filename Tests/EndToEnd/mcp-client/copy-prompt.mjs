// The official MCP client asks `varnoli mcp` to copy a masked entry, which waits for the user's
// answer on screen, and meanwhile searches the history: the search must come back while the copy
// still waits. Once it has, the script writes the marker file, and the test answers the prompt
// (declining it); the copy must then come back as the user's refusal.
//
//   node copy-prompt.mjs <path of varnoli> <uid of the masked entry> <marker file>
//
// Exits 0 when every step passed; otherwise prints what failed and exits 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { writeFileSync } from "node:fs";

const [program, uid, marker] = process.argv.slice(2);
if (!program || !uid || !marker) {
  console.error("usage: node copy-prompt.mjs <path of varnoli> <uid> <marker file>");
  process.exit(2);
}

const client = new Client({ name: "varnoli-copy-prompt-proof", version: "1.0.0" });
const transport = new StdioClientTransport({ command: program, args: ["mcp"], env: { ...process.env }, stderr: "inherit" });
const failures = [];
const fail = (reason) => {
  failures.push(reason);
  console.log(`FAIL ${reason}`);
};

try {
  await client.connect(transport);
  let copySettled = false;
  const copy = client
    .callTool({ name: "clipboard_copy", arguments: { uid } }, undefined, { timeout: 120000 })
    .finally(() => (copySettled = true));
  const found = await client.callTool({ name: "clipboard_search", arguments: { query: "hello" } });
  if (copySettled) fail("the copy was answered before the search; nobody had answered its prompt yet");
  if (found.isError || !(found.structuredContent?.total >= 1)) fail(`the search found nothing: ${JSON.stringify(found)}`);
  else console.log(`ok the search answered (${found.structuredContent.total} found) while the copy waited`);
  writeFileSync(marker, "searched\n");

  const copied = await copy;
  const text = copied.content?.[0]?.text ?? "";
  if (!copied.isError || !text.startsWith(`the user declined to put redacted entry ${uid} on the clipboard.`))
    fail(`the declined copy answered ${JSON.stringify(copied)}`);
  else console.log("ok the copy came back declined");
} catch (error) {
  fail(error?.stack ?? String(error));
} finally {
  await client.close().catch(() => {});
}
process.exit(failures.length > 0 ? 1 : 0);
