// Placeholder script of "/spreadsheet.html".
document.getElementById("external-script").textContent = "The page's script file ran (spreadsheet).";
