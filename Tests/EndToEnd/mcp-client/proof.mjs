// An off-the-shelf MCP client talking to the clipboard history through `varnoli mcp`: it connects
// (the older handshake, which the bridge answers), lists the tools and calls every tool that only
// reads, checking each structured result against the output schema the tool declares.
//
//   node proof.mjs <path of varnoli>
//
// The bridge inherits this process's environment, so TEBRIN_HOME and the XDG folders choose the
// running instance. Exits 0 when every step passed; otherwise prints what failed and exits 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import Ajv from "ajv";

const program = process.argv[2];
if (!program) {
  console.error("usage: node proof.mjs <path of varnoli>");
  process.exit(2);
}

const failures = [];
const fail = (step, reason) => {
  failures.push(`${step}: ${reason}`);
  console.log(`FAIL ${step}: ${reason}`);
};
const pass = (step) => console.log(`ok ${step}`);

const ajv = new Ajv({ allErrors: true });
const client = new Client({ name: "varnoli-mcp-proof", version: "1.0.0" });
const transport = new StdioClientTransport({
  command: program,
  args: ["mcp"],
  env: { ...process.env },
  stderr: "inherit",
});

// Calls a tool and checks its answer: no error, a text block that says the same as the structured
// result, and a structured result that the tool's output schema accepts. The structured result,
// or undefined when a check failed.
async function call(tools, name, args) {
  const step = `${name} ${JSON.stringify(args)}`;
  const tool = tools.get(name);
  if (!tool) return fail(step, "the tool is not listed");
  if (!tool.outputSchema) return fail(step, "the tool declares no output schema");
  let result;
  try {
    result = await client.callTool({ name, arguments: args });
  } catch (error) {
    return fail(step, `the call failed: ${error.message}`);
  }
  if (result.isError) return fail(step, `error result: ${JSON.stringify(result.content)}`);
  const structured = result.structuredContent;
  if (structured === undefined) return fail(step, "no structuredContent");
  const validate = ajv.compile(tool.outputSchema);
  if (!validate(structured)) return fail(step, `structuredContent does not match the output schema: ${ajv.errorsText(validate.errors)}`);
  const text = result.content?.[0]?.text;
  let said;
  try {
    said = JSON.parse(text);
  } catch {
    return fail(step, `the text content is not JSON: ${text}`);
  }
  if (JSON.stringify(sorted(said)) !== JSON.stringify(sorted(structured)))
    return fail(step, "the text content and structuredContent differ");
  pass(step);
  return structured;
}

function sorted(value) {
  if (Array.isArray(value)) return value.map(sorted);
  if (value === null || typeof value !== "object") return value;
  return Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])]));
}

async function prove() {
  await client.connect(transport);
  const server = client.getServerVersion();
  if (server?.name !== "varnoli") fail("initialize", `serverInfo is ${JSON.stringify(server)}`);
  else pass(`initialize (server ${server.name} ${server.version})`);

  const listed = await client.listTools();
  const tools = new Map(listed.tools.map((tool) => [tool.name, tool]));
  pass(`tools/list (${listed.tools.length} tools)`);

  const recent = await call(tools, "clipboard_list_recent", { limit: 20 });
  const items = recent?.items ?? [];
  if (recent && items.length === 0) fail("clipboard_list_recent", "the history is empty");
  const plain = items.find((item) => !item.redacted);
  const word = plain?.preview.split(/\s+/).find((piece) => piece.length > 0);

  await call(tools, "clipboard_search", word ? { query: word, limit: 5 } : { limit: 5 });
  if (plain) {
    const entry = await call(tools, "clipboard_get", { uid: plain.uid });
    if (entry && entry.uid !== plain.uid) fail("clipboard_get", `asked for ${plain.uid}, got ${entry.uid}`);
    // Revealing a row that is not masked asks the user nothing: a plain read.
    await call(tools, "clipboard_reveal", { uid: plain.uid });
  } else {
    fail("clipboard_get", "no unmasked entry to read");
  }
  const pins = await call(tools, "clipboard_pins_list", {});
  if (pins && pins.items.length === 0) fail("clipboard_pins_list", "no favourites listed");
}

try {
  await prove();
} catch (error) {
  fail("session", error?.stack ?? String(error));
} finally {
  await client.close().catch(() => {});
}
if (failures.length > 0) {
  console.log(`${failures.length} step(s) failed`);
  process.exit(1);
}
console.log("all steps passed");
process.exit(0);
