// Placeholder script of "/popover.html".
document.getElementById("external-script").textContent = "The page's script file ran (popover).";
