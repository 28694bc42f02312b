// Placeholder script of "/presenter.html".
document.getElementById("external-script").textContent = "The page's script file ran (presenter).";
