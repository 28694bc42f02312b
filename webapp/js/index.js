// Placeholder script of "/index.html".
document.getElementById("external-script").textContent = "The page's script file ran (index).";
