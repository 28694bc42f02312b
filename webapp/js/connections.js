// Placeholder script of "/connections.html".
document.getElementById("external-script").textContent = "The page's script file ran (connections).";
