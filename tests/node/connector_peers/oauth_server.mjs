// An MCP server guarded by OAuth: an OpenID provider (dynamic registration,
// PKCE required, resource indicators, refresh tokens, the development login
// and consent pages) and, on the same port, a streamable-HTTP MCP server at
// /mcp that takes only the provider's access tokens for it. GET /test/grants
// tells how many token grants of each type the provider made. Prints
// "ready {port}". OAUTH_ACCESS_TTL sets the access tokens' lifetime (s).
import http from "node:http";
import express from "express";
import Provider, { errors } from "oidc-provider";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { requireBearerAuth } from "@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js";
import { InvalidTokenError } from "@modelcontextprotocol/sdk/server/auth/errors.js";
import { mcpAuthMetadataRouter } from "@modelcontextprotocol/sdk/server/auth/router.js";

const accessTtl = Number(process.env.OAUTH_ACCESS_TTL || 3600);
const scope = "mcp:tools";
const httpServer = http.createServer();
await new Promise((resolve) => httpServer.listen(0, "127.0.0.1", resolve));
const issuer = `http://127.0.0.1:${httpServer.address().port}`;
const mcpUrl = `${issuer}/mcp`;

const provider = new Provider(issuer, {
  clients: [],
  cookies: { keys: ["connector-sign-in-tests"] },
  scopes: [scope],
  features: {
    devInteractions: { enabled: true },
    registration: { enabled: true },
    resourceIndicators: {
      enabled: true,
      defaultResource: () => mcpUrl,
      useGrantedResource: () => true,
      getResourceServerInfo: (ctx, indicator) => {
        if (indicator !== mcpUrl) throw new errors.InvalidTarget();
        return { scope, audience: indicator, accessTokenTTL: accessTtl, accessTokenFormat: "opaque" };
      },
    },
  },
  pkce: { required: () => true },
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed("refresh_token"),
  expiresWithSession: async () => false,
});
provider.proxy = false;

const grants = {};
provider.on("grant.success", (ctx) => {
  const type = ctx.oidc.params.grant_type;
  grants[type] = (grants[type] || 0) + 1;
});

const verifier = {
  async verifyAccessToken(token) {
    const found = await provider.AccessToken.find(token);
    if (!found) throw new InvalidTokenError("Unknown or expired token");
    return {
      token,
      clientId: found.clientId,
      scopes: (found.scope || "").split(" ").filter(Boolean),
      expiresAt: found.exp,
      resource: new URL(found.aud),
    };
  },
};

const discovery = {
  issuer,
  authorization_endpoint: `${issuer}/auth`,
  token_endpoint: `${issuer}/token`,
  registration_endpoint: `${issuer}/reg`,
  response_types_supported: ["code"],
  grant_types_supported: ["authorization_code", "refresh_token"],
  code_challenge_methods_supported: ["S256"],
  token_endpoint_auth_methods_supported: ["none", "client_secret_basic", "client_secret_post"],
  scopes_supported: [scope],
};

const makeServer = () => {
  const server = new McpServer({ name: "guarded", version: "1.0.0" });
  server.registerTool("whoami", { description: "Says which client called" }, async (extra) => ({
    content: [{ type: "text", text: `client ${extra.authInfo?.clientId}` }],
  }));
  return server;
};

const app = express();
app.use(mcpAuthMetadataRouter({ oauthMetadata: discovery, resourceServerUrl: new URL(mcpUrl), scopesSupported: [scope] }));
app.get("/test/grants", (req, res) => res.json(grants));
const guard = requireBearerAuth({
  verifier,
  expectedResource: new URL(mcpUrl),
  resourceMetadataUrl: `${issuer}/.well-known/oauth-protected-resource/mcp`,
});
app.post("/mcp", guard, express.json(), async (req, res) => {
  const server = makeServer();
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
  res.on("close", () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(req, res, req.body);
});
app.use(provider.callback());
httpServer.on("request", app);
console.log(`ready ${httpServer.address().port}`);
