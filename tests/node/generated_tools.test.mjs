// The generated tool set as compiled into quenda, checked with ajv (the
// validator most MCP clients use) in strict mode: a schema it refuses makes
// SDK clients drop the whole tool list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import Ajv from 'ajv';

const setUrl = new URL('../../src/mcp/data/generated_tools.json', import.meta.url);
const text = readFileSync(setUrl, 'utf8');
const set = JSON.parse(text);

const groups = {
  tools: [
    'get_project_settings', 'set_project_goal', 'rename_project', 'list_colleagues', 'add_member',
    'set_member_role', 'remove_member', 'transfer_ownership', 'leave_project', 'set_project_chart_defaults',
    'remove_chart_defaults', 'list_templates_outside_project', 'add_template', 'add_template_from_link',
    'remove_template', 'add_powerpoint_template', 'replace_powerpoint_template', 'read_template_guide',
    'read_example_deck', 'write_template_guide', 'show_project_page',
  ],
  office_tools: ['list_files', 'read_csv', 'list_templates', 'copy_google_deck'],
  workspace_tools: ['get_project_context', 'read_markdown', 'find_in_markdown', 'edit_markdown', 'write_markdown'],
};
const allTools = Object.keys(groups).flatMap((group) => set[group]);

const projectProperty = {
  description:
    'The Hub project: its name as list_projects gives it, or the absolute path of its folder (or a folder inside it). ' +
    'May be omitted when Hub has exactly one project, or one is open.',
  minLength: 1,
  type: 'string',
};

// Every object of a parsed value, with the path that leads to it.
function* objectsIn(value, path = '$') {
  if (Array.isArray(value)) {
    for (const [index, element] of value.entries()) yield* objectsIn(element, `${path}[${index}]`);
  } else if (value !== null && typeof value === 'object') {
    yield [path, value];
    for (const [key, member] of Object.entries(value)) yield* objectsIn(member, `${path}.${key}`);
  }
}

test('holds the 30 tools in their groups and order', () => {
  for (const [group, names] of Object.entries(groups)) {
    assert.deepEqual(set[group].map((tool) => tool.name), names, group);
  }
  assert.deepEqual(Object.keys(set.editor_tools), ['deck', 'document', 'workbook']);
});

test('every input schema compiles under ajv strict mode', () => {
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  for (const tool of allTools) {
    assert.doesNotThrow(() => ajv.compile(tool.inputSchema), tool.name);
  }
});

test('every tool takes the same optional project and no unknown argument', () => {
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  for (const tool of allTools) {
    const schema = tool.inputSchema;
    assert.equal(schema.type, 'object', tool.name);
    assert.equal(schema.additionalProperties, false, tool.name);
    assert.deepEqual(schema.properties.project, projectProperty, tool.name);
    assert.ok(!schema.required.includes('project'), tool.name);
    assert.ok(tool.description.length > 40, tool.name);

    const validate = ajv.compile(schema);
    const minimal = Object.fromEntries(schema.required.map((key) => [key, sample(schema.properties[key])]));
    assert.ok(validate(minimal), `${tool.name}: ${JSON.stringify(validate.errors)}`);
    assert.ok(!validate({ ...minimal, project: '' }), `${tool.name} refuses an empty project`);
    assert.ok(!validate({ ...minimal, surprise: 1 }), `${tool.name} refuses an unknown argument`);
  }
});

test('writes every object with its keys in byte order and no default', () => {
  for (const [path, object] of objectsIn(set)) {
    const keys = Object.keys(object);
    const sorted = [...keys].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    assert.deepEqual(keys, sorted, path);
    if (path.includes('inputSchema')) assert.ok(!('default' in object), path);
  }
});

test('instructions are eleven paragraphs of about 5 kB', () => {
  const paragraphs = set.instructions.split('\n');
  assert.equal(paragraphs.length, 11);
  assert.ok(paragraphs.every((p) => p.trim().length > 0));
  const bytes = Buffer.byteLength(set.instructions);
  assert.ok(bytes > 4500 && bytes < 5600, `${bytes} bytes`);
  for (const sentence of [
    'Call list_projects first, then call a project tool directly; pass `project` (a name from list_projects) when Hub has more than one project and none is open.',
    'Never ask the user for a folder path.',
    'Start with get_project_settings.',
    'Every change waits until the user clicks Apply in Hub; the result says whether it was applied or cancelled.',
  ]) {
    assert.ok(paragraphs[0].includes(sentence), sentence);
  }
});

// A value that the property accepts, for the smallest valid call.
function sample(property) {
  switch (property.type) {
    case 'string':
      return property.enum ? property.enum[0] : property.pattern ? 'someone@example.com' : 'x';
    case 'array':
      return [sample(property.items)];
    case 'object':
      return Object.fromEntries((property.required ?? []).map((key) => [key, sample(property.properties[key])]));
    default:
      throw new Error(`no sample for ${JSON.stringify(property)}`);
  }
}
