// Placeholder script of "/control-panel.html".
document.getElementById("external-script").textContent = "The page's script file ran (control-panel).";
